#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace dedivu_updater
{

/** A bundle unpacked beside the plug-in folder and the place in that folder it is to take. */
struct BundleMove
{
    std::filesystem::path staged;
    std::filesystem::path installed;
};

/** How one staged bundle went into place: exchanged with the installed one (which is now where the
    staged one was), or put where there was none. */
enum class BundlePlacement { exchanged, placed };

/** Puts one staged bundle in place in one atomic rename; throws UpdaterError when it cannot. */
using BundleExchangeStep = std::function<BundlePlacement (const BundleMove& move)>;

/** The system's step: renameat2 without replacing, or exchanging with the bundle already there. */
BundlePlacement exchange_bundle (const BundleMove& move);

/** Puts every staged bundle in place as one step: the installed bundles are afterwards either all
    the staged ones or, when this throws, all the ones that were there before.

    First checks that each exchange can be done (the plug-in folder, and an installed bundle folder,
    which moves to another folder, writable by this process), then exchanges them in order with
    step; when one fails, those already done are put back in reverse order. The replaced bundles
    end up where the staged ones were.

    Throws UpdaterError "unable to put <installed> in place: <reason>", to which a bundle that
    could not be put back adds "; <installed> could not be put back: <reason>".

    Threads: the calling thread.
*/
void exchange_bundles (const std::vector<BundleMove>& moves, const BundleExchangeStep& step = exchange_bundle);

} // namespace dedivu_updater
