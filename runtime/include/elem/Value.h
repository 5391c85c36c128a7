#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace elem::js
{

class Value;

struct Undefined
{
    bool operator==(Undefined const&) const noexcept { return true; }
};

struct Null
{
    bool operator==(Null const&) const noexcept { return true; }
};

using Boolean = bool;
using Number = double;
using String = std::string;
using Array = std::vector<Value>;
/** Members kept in ascending key order, so printing an object is deterministic. */
using Object = std::map<std::string, Value, std::less<>>;
using Float32Array = std::vector<float>;
using Float64Array = std::vector<double>;
using Function = std::function<Value(Array const&)>;

/**
    A JS-like dynamically typed value: the currency of instruction batches, node properties and
    node events.

    The getters throw std::bad_variant_access (whose text is "bad variant access") when the value
    holds another kind; test with the is...() queries first where a wrong kind is expected.

    Values are plain data: copyable, movable, not thread-safe beyond that.
*/
class Value
{
public:
    Value() = default;
    Value(Undefined) {}
    Value(Null v) : storage(v) {}
    Value(bool v) : storage(v) {}
    Value(int v) : storage(static_cast<double>(v)) {}
    Value(long v) : storage(static_cast<double>(v)) {}
    Value(long long v) : storage(static_cast<double>(v)) {}
    Value(unsigned v) : storage(static_cast<double>(v)) {}
    Value(unsigned long v) : storage(static_cast<double>(v)) {}
    Value(unsigned long long v) : storage(static_cast<double>(v)) {}
    Value(float v) : storage(static_cast<double>(v)) {}
    Value(double v) : storage(v) {}
    Value(char const* v) : storage(String(v)) {}
    Value(String v) : storage(std::move(v)) {}
    Value(Array v) : storage(std::move(v)) {}
    Value(Object v) : storage(std::move(v)) {}
    Value(Float32Array v) : storage(std::move(v)) {}
    Value(Float64Array v) : storage(std::move(v)) {}
    Value(Function v) : storage(std::move(v)) {}

    bool isUndefined() const noexcept { return std::holds_alternative<Undefined>(storage); }
    bool isNull() const noexcept { return std::holds_alternative<Null>(storage); }
    bool isBool() const noexcept { return std::holds_alternative<bool>(storage); }
    bool isNumber() const noexcept { return std::holds_alternative<double>(storage); }
    bool isString() const noexcept { return std::holds_alternative<String>(storage); }
    bool isArray() const noexcept { return std::holds_alternative<Array>(storage); }
    bool isObject() const noexcept { return std::holds_alternative<Object>(storage); }
    bool isFloat32Array() const noexcept { return std::holds_alternative<Float32Array>(storage); }
    bool isFloat64Array() const noexcept { return std::holds_alternative<Float64Array>(storage); }
    bool isFunction() const noexcept { return std::holds_alternative<Function>(storage); }

    bool getBool() const { return get<bool>(); }
    double getNumber() const { return get<double>(); }
    String const& getString() const { return get<String>(); }
    Array const& getArray() const { return get<Array>(); }
    Array& getArray() { return get<Array>(); }
    Object const& getObject() const { return get<Object>(); }
    Object& getObject() { return get<Object>(); }
    Float32Array const& getFloat32Array() const { return get<Float32Array>(); }
    Float64Array const& getFloat64Array() const { return get<Float64Array>(); }
    Function const& getFunction() const { return get<Function>(); }

    /** The text form used towards the page: see ValuePrinter.cpp for the rules. */
    std::string toString() const;

    /** Structural equality; functions never compare equal. */
    bool operator==(Value const& other) const;

private:
    template <typename T>
    T const& get() const
    {
        if (auto const* p = std::get_if<T>(&storage))
            return *p;
        throw std::bad_variant_access {};
    }

    template <typename T>
    T& get()
    {
        if (auto* p = std::get_if<T>(&storage))
            return *p;
        throw std::bad_variant_access {};
    }

    std::variant<Undefined, Null, bool, double, String, Array, Object, Float32Array, Float64Array, Function>
        storage;
};

} // namespace elem::js
