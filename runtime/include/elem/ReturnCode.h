#pragma once

namespace elem
{

/** Result codes of instruction batches, node registration and node properties. */
struct ReturnCode
{
    static constexpr int Ok = 0;
    static constexpr int UnknownNodeType = 1;
    static constexpr int NodeNotFound = 2;
    static constexpr int NodeAlreadyExists = 3;
    static constexpr int NodeTypeAlreadyExists = 4;
    static constexpr int InvalidPropertyType = 5;
    static constexpr int InvalidPropertyValue = 6;
    static constexpr int InvariantViolation = 7;
    static constexpr int InvalidInstructionFormat = 8;
    /** A batch, or a property, would take the runtime beyond its RuntimeLimits. */
    static constexpr int LimitExceeded = 9;

    /** The fixed text of a code; "Return code not recognized" for anything else. */
    static char const* describe(int code) noexcept
    {
        switch (code)
        {
            case Ok: return "Ok";
            case UnknownNodeType: return "Node type not recognized";
            case NodeNotFound: return "Node not found";
            case NodeAlreadyExists: return "Attempting to create a node that already exists";
            case NodeTypeAlreadyExists: return "Attempting to create a node type that already exists";
            case InvalidPropertyType: return "Invalid value type for the given node property";
            case InvalidPropertyValue: return "Invalid value for the given node property";
            case InvariantViolation: return "Invariant violation";
            case InvalidInstructionFormat: return "Invalid instruction format";
            case LimitExceeded: return "Runtime limit exceeded";
            default: return "Return code not recognized";
        }
    }
};

} // namespace elem
