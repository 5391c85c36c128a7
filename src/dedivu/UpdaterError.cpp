/*
 * Flattens an UpdaterError's chain of causes into one text for detailed logs.
 */
#include "src/dedivu/UpdaterError.h"

namespace dedivu_updater
{

std::string detailedText (const std::exception& error)
{
    std::string text = error.what();
    const auto* current = dynamic_cast<const UpdaterError*> (&error);
    std::exception_ptr cause = current != nullptr ? current->cause() : nullptr;
    // Only an UpdaterError cause continues the chain. Any other std::exception ends it after
    // adding its text, and a non-standard cause ends it silently. For example, an error "a" caused
    // by "b" yields a, a blank line, "Caused by:" and an indented b.
    while (cause != nullptr)
    {
        try
        {
            std::rethrow_exception (cause);
        }
        catch (const UpdaterError& inner)
        {
            text += std::string ("\n\nCaused by:\n    ") + inner.what();
            cause = inner.cause();
        }
        catch (const std::exception& inner)
        {
            text += std::string ("\n\nCaused by:\n    ") + inner.what();
            cause = nullptr;
        }
        catch (...)
        {
            cause = nullptr;
        }
    }
    return text;
}

} // namespace dedivu_updater
