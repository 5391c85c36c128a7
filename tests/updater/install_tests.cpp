/*
 * Tests the updater's Linux install paths against a throwaway home folder: unpacking bundle
 * archives into ~/.vst3, refusing hostile or oversized archives, exchanging several bundles as one
 * step with rollback, recovering installs killed partway, and launching executable installers with
 * or without administrator rights. Every test runs on InstallFixture, which provides a fresh
 * temporary root, an Updater whose install details name one expected bundle, and an
 * InstallerEnvironment whose elevation step records each request and declines it. Archive tests
 * call install_bundle_archive directly. Task tests go through install(), which turns an
 * UpdaterError into its detailed text so that the Updater's state() can be checked afterwards.
 */
#include "CapturedLog.h"
#include "ScopedEnvironment.h"
#include "InstallerFixtures.h"
#include "TemporaryRoot.h"
#include "gear/InstalledPluginScan.h"
#include "gear/PluginFinderLinux.h"
#include "src/dedivu/BundleArchive.h"
#include "src/dedivu/BundleExchange.h"
#include "src/dedivu/InstallInstaller.h"
#include "src/dedivu/InstallStaging.h"
#include "src/dedivu/UpdateTasks.h"
#include "src/dedivu/UpdaterError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace dedivu_updater;
using namespace updater_testing;
namespace fs = std::filesystem;
namespace logs = revura::services::testing;
using namespace std::chrono_literals;

namespace
{

/** A user's machine in a temporary root: HOME with its ~/.vst3, and the updater's installer folder. */
struct InstallFixture : ::testing::Test
{
    // Each test gets its own root, so files written by one test never reach another.
    revura::services::testing::TemporaryRoot machine;
    // The per-user plug-in folder that installs target and that leftovers() and the scans inspect.
    fs::path userFolder = machine.home() / ".vst3";
    // Archives and installer scripts are written here; the constructor creates it.
    fs::path downloads = machine.root() / "installer";
    // The single bundle that the one-bundle tests install and read versions from.
    fs::path bundle = userFolder / "Revura Dedivu.vst3";
    // Given the downloads folder's path as a string; the tests later replace its install_details
    // and read its state().
    Updater updater { UpdaterConfig { "0.9.0", UpdaterEnvironment::Production, "Revura Plugin Dedivu", downloads.string() } };
    // Every command line passed to the elevation step, in call order; tests that must never ask
    // for administrator rights expect it to stay empty.
    std::vector<std::vector<std::string>> elevationRequests;
    InstallerEnvironment environment {
        { [this] (const std::vector<std::string>& commandLine) -> std::optional<std::vector<std::string>>
          {
              elevationRequests.push_back (commandLine);
              // Declining is reported by the launch as "the installer was not given administrator
              // rights", as the elevation tests expect.
              return std::nullopt; // no way to elevate
          },
          {} },
        [] { return std::make_shared<revura::gear::PluginFinderLinux> (std::vector<fs::path> {}); }
    };

    // Runs before each TEST_F body, so every test starts with an empty downloads folder and the
    // same single install detail.
    InstallFixture()
    {
        // std::ofstream does not create parent folders, so the scripts and archives written into
        // downloads need it to exist.
        fs::create_directories (downloads);
        // One saved detail naming the bundle folder; without any details, verification after an
        // install fails outright, as VerificationNeedsTheSavedDetails shows.
        updater.install_details = std::vector<revura::gear::PlatformInstallDetails> { { "Revura Dedivu.vst3", {}, {}, "0.1.0" } };
    }

    /** The failure of the install as "message / cause", or "" on success. */
    std::string install (const fs::path& installer, const std::string& version, std::stop_token cancel = {})
    {
        // A default stop_token never requests a stop. Only UpdaterError is caught, so
        // TaskCancelled and any other exception still reach the test.
        try
        {
            install_installer_task (updater, installer, version, std::move (cancel), environment);
            return {};
        }
        catch (const UpdaterError& error)
        {
            // The detailed text includes any causes, as in "message\n\nCaused by:\n    cause",
            // which the elevation tests compare in full.
            return detailedText (error);
        }
    }

    std::string installedVersion() const
    {
        // Reads the version from the bundle's module info; the hand-written bundles in these tests
        // put it in Contents/Resources/moduleinfo.json.
        return versionOf (bundle);
    }

    static std::string versionOf (const fs::path& bundleFolder)
    {
        return revura::gear::read_module_info (bundleFolder).version;
    }

    /** Whether an install left anything behind: in the plug-in folder, or a staging folder beside it. */
    bool leftovers() const
    {
        // A dot-named entry in the plug-in folder marks staging that an install failed to remove.
        for (const auto& entry : fs::directory_iterator (userFolder))
            if (entry.path().filename().string().starts_with ("."))
                return true;
        // Staging folders with this prefix directly in HOME are also leftovers.
        for (const auto& entry : fs::directory_iterator (machine.home()))
            if (entry.path().filename().string().starts_with (".revura-install-"))
                return true;
        return false;
    }
};

TEST_F (InstallFixture, ArchivesReplaceTheInstalledBundleWhole)
{
    // Both formats must give the same result; each pass first reinstalls 0.9.0 from a .tar.gz, so
    // both formats start from the same bundle.
    for (const auto format : { ArchiveFormat::tarGz, ArchiveFormat::zip })
    {
        writeArchive (downloads / "old.tar.gz", bundleEntries ("Revura Dedivu", "0.9.0"));
        install_bundle_archive (downloads / "old.tar.gz", userFolder, {});
        // A file only the old bundle has; if it survives the update, the new bundle was merged
        // over the old one instead of replacing it.
        std::ofstream (bundle / "Contents" / "only-in-the-old-version.txt") << "old";

        const auto archive = downloads / (format == ArchiveFormat::zip ? "new.zip" : "new.tar.gz");
        writeArchive (archive, bundleEntries ("Revura Dedivu", "1.0.0"), format);
        // The return value lists each bundle put in place, here just the one.
        EXPECT_EQ (install_bundle_archive (archive, userFolder, {}), std::vector<fs::path> { bundle });
        EXPECT_EQ (installedVersion(), "1.0.0");
        EXPECT_FALSE (fs::exists (bundle / "Contents" / "only-in-the-old-version.txt"));
        EXPECT_FALSE (leftovers());
    }
}

TEST_F (InstallFixture, RefusedArchivesLeaveTheWorkingBundleAlone)
{
    writeArchive (downloads / "good.tar.gz", bundleEntries ("Revura Dedivu", "0.9.0"));
    install_bundle_archive (downloads / "good.tar.gz", userFolder, {});

    using Kind = ArchiveEntry::Kind;
    // Each entry is paired with the text its refusal message must contain, so the test checks why
    // each entry was refused, not just that it was.
    const std::vector<std::pair<ArchiveEntry, std::string>> hostile {
        { { "/tmp/Evil.vst3/x", Kind::file, "x" }, "absolute name" },
        { { "Revura Dedivu.vst3/../../../escaped.txt", Kind::file, "x" }, "leaves its folder" },
        { { "~root/Evil.vst3/x", Kind::file, "x" }, "names a home folder" },
        { { "Revura Dedivu.vst3/Contents/\xff\xfe.bin", Kind::file, "x" }, "name is not UTF-8" },
        { { "Revura Dedivu.vst3/Contents/link", Kind::symlink, "/etc/passwd" }, "symbolic link" },
        { { "Revura Dedivu.vst3/Contents/hard", Kind::hardlink, "/etc/passwd" }, "hard link" },
        { { "Revura Dedivu.vst3/Contents/null", Kind::device, "" }, "not a file or folder" },
        { { "loose.txt", Kind::file, "x" }, "outside a .vst3 bundle" },
        { { "Other.vst3", Kind::file, "x" }, "a file where the bundle folder belongs" },
    };
    for (const auto& [entry, reason] : hostile)
    {
        // Each entry is added to an otherwise valid 2.0.0 bundle, so only that entry can cause the
        // refusal.
        auto entries = bundleEntries ("Revura Dedivu", "2.0.0");
        entries.push_back (entry);
        writeArchive (downloads / "bad.tar.gz", entries);
        try
        {
            install_bundle_archive (downloads / "bad.tar.gz", userFolder, {});
            ADD_FAILURE() << "installed an archive with " << entry.name;
        }
        catch (const UpdaterError& error)
        {
            EXPECT_NE (std::string (error.what()).find (reason), std::string::npos) << entry.name << ": " << error.what();
        }
        // The installed bundle is still 0.9.0, so a refusal happens before any exchange.
        EXPECT_EQ (installedVersion(), "0.9.0") << entry.name;
        EXPECT_FALSE (leftovers()) << entry.name;
        // Checks that the "../" entry wrote nothing outside the plug-in folder.
        EXPECT_FALSE (fs::exists (machine.root() / "escaped.txt"));
    }

    // A corrupt archive must also fail with an UpdaterError rather than some other exception, and
    // leave the installed bundle untouched.
    std::ofstream (downloads / "broken.tar.gz", std::ios::binary) << "\x1f\x8b not really gzip";
    EXPECT_THROW (install_bundle_archive (downloads / "broken.tar.gz", userFolder, {}), UpdaterError);
    EXPECT_EQ (installedVersion(), "0.9.0");
}

TEST_F (InstallFixture, ArchivesBeyondTheLimitsAreRefused)
{
    // The added 5000-byte big.bin is larger than the 4096 used by the second and third calls
    // below.
    auto entries = bundleEntries ("Revura Dedivu", "2.0.0");
    entries.push_back ({ "Revura Dedivu.vst3/Contents/big.bin", ArchiveEntry::Kind::file, std::string (5000, 'x') });
    writeArchive (downloads / "big.tar.gz", entries);
    // Each call makes one of the three limits small and leaves the other two at 100 or 1 << 20, so
    // each refusal comes from a single limit.
    EXPECT_THROW (install_bundle_archive (downloads / "big.tar.gz", userFolder, {}, ArchiveLimits { 100, 4096, 1 << 20 }), UpdaterError);
    EXPECT_THROW (install_bundle_archive (downloads / "big.tar.gz", userFolder, {}, ArchiveLimits { 100, 1 << 20, 4096 }), UpdaterError);
    EXPECT_THROW (install_bundle_archive (downloads / "big.tar.gz", userFolder, {}, ArchiveLimits { 3, 1 << 20, 1 << 20 }), UpdaterError);
    // Nothing was installed before these calls, so every refusal must also leave no bundle at all.
    EXPECT_FALSE (fs::exists (bundle));
    EXPECT_FALSE (leftovers());
}

TEST_F (InstallFixture, SparseEntriesAreRefusedWhateverTheirApparentSize)
{
    writeArchive (downloads / "good.tar.gz", bundleEntries ("Revura Dedivu", "0.9.0"));
    install_bundle_archive (downloads / "good.tar.gz", userFolder, {});

    // Made by GNU tar from sparse files: a few hundred bytes that would unpack into a 10 GiB file
    // of holes only (old GNU format) or a 1 TiB one with data at both ends (POSIX format).
    for (const auto* name : { "sparse-hole-10GiB.tar.gz", "sparse-1TiB.tar.gz" })
    {
        const auto archive = fs::path (REVURA_UPDATER_TEST_DATA) / name;
        // The compressed files stay under 1 KiB, so the test never depends on writing the huge
        // unpacked size; they must be refused for being sparse, not for their size.
        ASSERT_LT (fs::file_size (archive), 1024u) << name;
        try
        {
            install_bundle_archive (archive, userFolder, {});
            ADD_FAILURE() << "installed " << name;
        }
        catch (const UpdaterError& error)
        {
            // The exact message names the offending entry and the reason, so no other check can
            // pass this test by accident.
            EXPECT_EQ (std::string (error.what()),
                       "installer archive entry refused: \"Revura Dedivu.vst3/Contents/x86_64-linux/Revura Dedivu.so\": sparse file") << name;
        }
        EXPECT_EQ (installedVersion(), "0.9.0") << name;
        EXPECT_FALSE (leftovers()) << name;
    }
}

TEST_F (InstallFixture, ABundleThatCannotBeReplacedLeavesEveryBundleOfTheArchiveAsItWas)
{
    const auto first = userFolder / "Revura A.vst3";
    const auto second = userFolder / "Revura B.vst3";
    // One archive holds both bundles A and B at the given version, so installing it must replace
    // both or neither.
    const auto archiveOf = [this] (const std::string& version)
    {
        auto entries = bundleEntries ("Revura A", version);
        const auto more = bundleEntries ("Revura B", version);
        entries.insert (entries.end(), more.begin(), more.end());
        const auto archive = downloads / ("both-" + version + ".tar.gz");
        writeArchive (archive, entries);
        return archive;
    };
    install_bundle_archive (archiveOf ("1.0.0"), userFolder, {});
    {
        // Locking B, the second bundle of the archive, shows that A is not left at 2.0.0 when B
        // cannot be replaced.
        const UnwritableFolder locked (second); // owned by another user, say
        // Root can write into folders regardless of their permissions, so where the lock has no
        // effect the test cannot run.
        if (! locked.holds())
            GTEST_SKIP() << "this file system cannot make a folder unwritable for root";
        try
        {
            install_bundle_archive (archiveOf ("2.0.0"), userFolder, {});
            ADD_FAILURE() << "installed over a bundle that cannot be replaced";
        }
        catch (const UpdaterError& error)
        {
            EXPECT_TRUE (std::string (error.what()).starts_with ("unable to put " + second.string() + " in place: ")) << error.what();
        }
        // A must still be 1.0.0 although only B was locked.
        EXPECT_EQ (versionOf (first), "1.0.0");
        EXPECT_EQ (versionOf (second), "1.0.0");
    }
    EXPECT_FALSE (leftovers());

    // Once the lock is gone at the end of its scope, the same archive installs fully, so the
    // failed attempt left nothing in the way.
    install_bundle_archive (archiveOf ("2.0.0"), userFolder, {});
    EXPECT_EQ (versionOf (first), "2.0.0");
    EXPECT_EQ (versionOf (second), "2.0.0");
}

TEST_F (InstallFixture, AnExchangeThatFailsPutsTheBundlesAlreadyExchangedBack)
{
    // What no check beforehand can foresee (the folder changing meanwhile, a mount point), made to
    // happen at the second of three bundles.
    const auto staging = userFolder / ".staging";
    // A staged bundle needs only its moduleinfo.json for versionOf to read it.
    const auto stage = [&] (const std::string& name, const std::string& version)
    {
        revura::services::testing::writeFile (staging / name / "Contents" / "Resources" / "moduleinfo.json",
                                              R"({"Name": "x", "Version": ")" + version + R"(", "Classes": []})");
    };
    struct Case
    {
        const char* what;
        bool firstInstalledBefore;
    };
    // Rollback differs by case: an A that replaced an installed bundle must be swapped back to
    // 1.0.0, and an A that was new must be removed.
    for (const auto& c : { Case { "the first replaced an installed bundle", true }, Case { "the first was new", false } })
    {
        SCOPED_TRACE (c.what);
        // Staging is inside userFolder, so this clears both for each case.
        fs::remove_all (userFolder);
        for (const auto* name : { "A.vst3", "B.vst3", "C.vst3" })
        {
            stage (name, "2.0.0");
            if (c.firstInstalledBefore || std::string (name) != "A.vst3")
                revura::services::testing::writeFile (userFolder / name / "Contents" / "Resources" / "moduleinfo.json",
                                                      R"({"Name": "x", "Version": "1.0.0", "Classes": []})");
        }
        const std::vector<BundleMove> moves { { staging / "A.vst3", userFolder / "A.vst3" },
                                              { staging / "B.vst3", userFolder / "B.vst3" },
                                              { staging / "C.vst3", userFolder / "C.vst3" } };
        int steps = 0;
        try
        {
            // The per-move function fails on the second call before it touches B, and hands the
            // other calls to the real exchange_bundle.
            exchange_bundles (moves, [&] (const BundleMove& move)
            {
                if (++steps == 2)
                    throw UpdaterError ("unable to put " + move.installed.string() + " in place: Device or resource busy");
                return exchange_bundle (move);
            });
            ADD_FAILURE() << "the failure of the second exchange was not reported";
        }
        catch (const UpdaterError& error)
        {
            EXPECT_EQ (std::string (error.what()), "unable to put " + (userFolder / "B.vst3").string() + " in place: Device or resource busy");
        }
        // A count of 2 shows C was never tried after B failed.
        EXPECT_EQ (steps, 2) << "went on after a failed exchange";
        if (c.firstInstalledBefore)
            EXPECT_EQ (versionOf (userFolder / "A.vst3"), "1.0.0");
        else
            EXPECT_FALSE (fs::exists (userFolder / "A.vst3"));
        EXPECT_EQ (versionOf (userFolder / "B.vst3"), "1.0.0");
        EXPECT_EQ (versionOf (userFolder / "C.vst3"), "1.0.0");
        // Rollback moves each new bundle back into staging instead of deleting it, so all three
        // staged copies are still 2.0.0.
        for (const auto* name : { "A.vst3", "B.vst3", "C.vst3" })
            EXPECT_EQ (versionOf (staging / name), "2.0.0") << name << ": the staged bundle is back where it was staged";
    }
}

// An install killed anywhere (unpacking, between two exchanges, before its staging folder goes)
// leaves, once the next start or install has recovered, every old bundle or every new one, and no
// scan meanwhile reports what the install had staged.
TEST_F (InstallFixture, AnInstallKilledAtAnyStepIsUndoneOrFinishedWholeByTheNextStartOrInstall)
{
    // Combines the bundles of all named plug-ins at one version into a single archive named after
    // that version.
    const auto archiveOf = [this] (const std::string& version, const std::vector<std::string>& names)
    {
        std::vector<ArchiveEntry> entries;
        for (const auto& name : names)
        {
            const auto more = bundleEntries (name, version);
            entries.insert (entries.end(), more.begin(), more.end());
        }
        const auto archive = downloads / ("bundles-" + version + ".tar.gz");
        writeArchive (archive, entries);
        return archive;
    };
    const auto oldArchive = archiveOf ("1.0.0", { "Revura A", "Revura B" });
    // Only the new archive brings C, so an undone install leaves C missing, shown as "-" by
    // versions().
    const auto newArchive = archiveOf ("2.0.0", { "Revura A", "Revura B", "Revura C" }); // C is new to the machine
    const auto nextArchive = archiveOf ("3.0.0", { "Revura A", "Revura B", "Revura C" });
    // Versions of A, B and C in that order, separated by spaces, with "-" for a missing bundle,
    // e.g. "1.0.0 1.0.0 -".
    const auto versions = [this]
    {
        std::string text;
        for (const auto* name : { "Revura A.vst3", "Revura B.vst3", "Revura C.vst3" })
            text += (text.empty() ? "" : " ") + (fs::exists (userFolder / name) ? versionOf (userFolder / name) : std::string ("-"));
        return text;
    };
    // Lists what a host's scan would find, relative to userFolder; the expected names assume the
    // finder's search folders include userFolder.
    const auto scanned = [this]
    {
        const revura::gear::PluginFinderLinux finder (std::vector<fs::path> {});
        std::vector<std::string> found;
        for (const auto& folder : finder.search_folders())
            for (const auto& path : revura::gear::walk_plugin_folder (finder, folder))
                found.push_back (path.lexically_relative (userFolder).string());
        std::sort (found.begin(), found.end());
        return found;
    };

    enum class Recovery { nextStart, nextInstall };
    for (const auto recovery : { Recovery::nextStart, Recovery::nextInstall })
    {
        int undone = 0;
        bool finished = false;
        // The kill step rises from 1 until the killed install reports that it completed anyway, so
        // every step before the end is killed once; 50 caps the loop.
        for (int killAt = 1; ! finished && killAt < 50; ++killAt)
        {
            SCOPED_TRACE ((recovery == Recovery::nextStart ? "next start, killed at step " : "next install, killed at step ") + std::to_string (killAt));
            fs::remove_all (userFolder);
            // Every attempt starts again from the installed 1.0.0 A and B.
            install_bundle_archive (oldArchive, userFolder, {});

            const auto outcome = installKilledAtStep (newArchive, userFolder, killAt);
            // A kill may leave the install interrupted or completed, but it must never make it
            // fail.
            ASSERT_NE (outcome, KilledInstall::failed);
            finished = outcome == KilledInstall::completed;
            const auto found = scanned();
            // Even before recovery, a scan must see the whole old set or the whole new set, never
            // a partial set or a staged copy.
            EXPECT_TRUE (found == (std::vector<std::string> { "Revura A.vst3", "Revura B.vst3" })
                         || found == (std::vector<std::string> { "Revura A.vst3", "Revura B.vst3", "Revura C.vst3" }))
                << ::testing::PrintToString (found);

            if (recovery == Recovery::nextStart)
            {
                // Recovery must settle every bundle all old or all new, and all new whenever the
                // install had completed.
                recover_interrupted_installs (userFolder);
                const auto after = versions();
                EXPECT_TRUE (after == "1.0.0 1.0.0 -" || after == "2.0.0 2.0.0 2.0.0") << after;
                undone += after == "1.0.0 1.0.0 -" ? 1 : 0;
                EXPECT_TRUE (! finished || after == "2.0.0 2.0.0 2.0.0") << after;
            }
            else
            {
                // The next install must recover first, since it ends with 3.0.0 everywhere
                // whatever state the kill left.
                install_bundle_archive (nextArchive, userFolder, {});
                EXPECT_EQ (versions(), "3.0.0 3.0.0 3.0.0");
            }
            EXPECT_FALSE (leftovers());
            // After recovery, the scan must agree with what is on disk: two bundles if the install
            // was undone, three if finished.
            EXPECT_EQ (scanned().size(), versions() == "1.0.0 1.0.0 -" ? 2u : 3u);
        }
        EXPECT_TRUE (finished) << "the install never ran to its end";
        if (recovery == Recovery::nextStart)
        {
            // Six kills at least must be undone, one for each step the message lists, so recovery
            // is seen to roll back as well as finish.
            EXPECT_GE (undone, 6) << "kills before the install committed: staging, unpacking, the journal and each of three exchanges";
        }
    }
}

// Two installs into one folder at once would mix their bundles; a recovery must never undo an
// install under way.
TEST_F (InstallFixture, AnInstallUnderWayIsLeftAloneByRecoveryAndASecondInstall)
{
    writeArchive (downloads / "old.tar.gz", bundleEntries ("Revura Dedivu", "0.9.0"));
    install_bundle_archive (downloads / "old.tar.gz", userFolder, {});
    writeArchive (downloads / "new.tar.gz", bundleEntries ("Revura Dedivu", "1.0.0"));

    // While underWay exists, its staging folder counts as an install in progress.
    const InstallStaging underWay (userFolder);
    // A file standing for half-unpacked content, whose survival shows recovery did not touch the
    // staging.
    revura::services::testing::writeFile (underWay.path() / "unpacking", "x");
    recover_interrupted_installs (userFolder);
    EXPECT_TRUE (fs::exists (underWay.path() / "unpacking"));
    try
    {
        install_bundle_archive (downloads / "new.tar.gz", userFolder, {});
        ADD_FAILURE() << "installed beside an install under way";
    }
    catch (const UpdaterError& error)
    {
        // A second install must refuse rather than exchange beside the first, so the installed
        // 0.9.0 stays.
        EXPECT_EQ (std::string (error.what()), "unable to install into " + userFolder.string() + ": another install into it is under way");
    }
    EXPECT_EQ (installedVersion(), "0.9.0");
}

TEST_F (InstallFixture, ArchiveInstallIsVerifiedByTheVersionItReports)
{
    struct Case
    {
        std::string installedVersion;
        std::string catalogueVersion;
        bool confirmed;
    };
    for (const auto& c : { Case { "1.2.3", "1.2.3", true }, Case { "0.9.0", "1.2.3", false }, Case { "1.2.3.0", "1.2.3", false } })
    {
        const auto archive = downloads / "Revura Dedivu.tar.gz";
        // All cases reuse the same path, and each case overwrites the archive.
        writeArchive (archive, bundleEntries ("Revura Dedivu", c.installedVersion));
        ::testing::internal::CaptureStdout();
        // An unconfirmed install is still not an error; it only ends in a different state.
        EXPECT_EQ (install (archive, c.catalogueVersion), "");
        // "Installing..." is printed once per install, whatever the outcome.
        EXPECT_EQ (::testing::internal::GetCapturedStdout(), "Installing...\n");
        if (c.confirmed)
            EXPECT_EQ (updater.state(), UpdaterState (states::ReadyToRelaunch { c.catalogueVersion }));
        else
            EXPECT_EQ (updater.state(), UpdaterState (states::ReadyToInstall { c.catalogueVersion, archive }));
    }
    // Archives install into the user's own folder, so the elevation step is never called.
    EXPECT_TRUE (elevationRequests.empty()) << "a per-user archive never asks for administrator rights";
}

TEST_F (InstallFixture, VerificationNeedsTheSavedDetails)
{
    const auto archive = downloads / "i.tgz";
    writeArchive (archive, bundleEntries ("Revura Dedivu", "1.0.0"));
    updater.install_details.reset();
    // Without saved details, the failure leaves the state at Installing.
    EXPECT_EQ (install (archive, "1.0.0"), "Unable to verify after install\n\nCaused by:\n    No install details available to verify installation");
    EXPECT_EQ (updater.state(), UpdaterState (states::Installing { "1.0.0", archive }));

    updater.install_details.emplace(); // saved, but nothing to recognise a copy by
    EXPECT_EQ (install (archive, "1.0.0"), "");
    // The archive installs without error but is not confirmed, so the state goes back to
    // ReadyToInstall.
    EXPECT_EQ (updater.state(), UpdaterState (states::ReadyToInstall { "1.0.0", archive }));
}

TEST_F (InstallFixture, UnsupportedInstallersAreRefusedAfterInstallingWasShown)
{
    // Extensions are matched case-sensitively (so "i.TAR.GZ" is refused), and a bare ".run" with
    // nothing before it is refused too.
    for (const auto* name : { "setup.exe", "setup.msi", "i.TAR.GZ", "installer", ".run" })
    {
        std::ofstream (downloads / name) << "x";
        // The refusal comes after Installing was shown, so the state stays at Installing for that
        // file.
        EXPECT_EQ (install (downloads / name, "1.0.0"), "only .tar.gz, .tgz, .zip, .run, .sh files are supported") << name;
        EXPECT_EQ (updater.state(), UpdaterState (states::Installing { "1.0.0", downloads / name })) << name;
    }
}

TEST_F (InstallFixture, ExecutableInstallerRunsWithoutTheHostsEnvironmentDescriptorsOrSession)
{
    const auto results = machine.root() / "results";
    fs::create_directories (results);
    // Without close-on-exec the descriptor would pass to the child by default, so finding it
    // closed in the installer shows the launcher closed it.
    const int inherited = ::open ("/dev/null", O_RDONLY); // no close-on-exec: only the launcher can keep it from the child
    ASSERT_GE (inherited, 0);
    ::setenv ("LD_PRELOAD", "/nonexistent/revura-host-preload.so", 1);
    ::setenv ("REVURA_HOST_ONLY", "secret", 1);

    const auto installer = downloads / "Revura Dedivu.run";
    // The script installs a 2.0.0 bundle, then records its environment, its pid, its session id
    // (field 6 of /proc/$$/stat) and whether the descriptor is open, then exits with status 3.
    writeScript (installer,
                 "mkdir -p '" + (bundle / "Contents" / "Resources").string() + "'\n"
                 "printf '{\"Name\":\"Revura Dedivu\",\"Version\":\"2.0.0\"}' > '" + (bundle / "Contents" / "Resources" / "moduleinfo.json").string() + "'\n"
                 "env > '" + (results / "env").string() + "'\n"
                 "echo $$ > '" + (results / "pid").string() + "'\n"
                 "cut -d' ' -f6 /proc/$$/stat > '" + (results / "session").string() + "'\n"
                 "if [ -e /proc/$$/fd/" + std::to_string (inherited) + " ]; then echo open; else echo closed; fi > '" + (results / "fd").string() + "'\n"
                 "exit 3");
    // Restoring the environment and closing the descriptor right away keeps them from reaching
    // later tests.
    EXPECT_EQ (install (installer, "2.0.0"), "");
    ::unsetenv ("LD_PRELOAD");
    ::unsetenv ("REVURA_HOST_ONLY");
    ::close (inherited);

    // Despite exit status 3, the install is confirmed by the 2.0.0 bundle the script wrote.
    EXPECT_EQ (updater.state(), UpdaterState (states::ReadyToRelaunch { "2.0.0" })) << "the exit status is not read";
    const auto env = contentOf (results / "env");
    EXPECT_EQ (env.find ("LD_PRELOAD"), std::string::npos) << env;
    EXPECT_EQ (env.find ("REVURA_HOST_ONLY"), std::string::npos) << env;
    // PATH is set to a fixed list rather than inherited from the host.
    EXPECT_NE (env.find ("PATH=/usr/local/bin:/usr/bin:/bin"), std::string::npos) << env;
    // Session id equal to pid shows the installer was started in a new session.
    EXPECT_EQ (contentOf (results / "session"), contentOf (results / "pid")) << "the installer leads a session of its own";
    EXPECT_EQ (contentOf (results / "fd"), "closed\n");
    EXPECT_TRUE (elevationRequests.empty());
}

TEST_F (InstallFixture, OnlyAnInstallerThatAsksIsElevatedAndADeclineFailsTheLaunch)
{
    const auto marker = machine.root() / "ran";
    const auto installer = downloads / "Revura Dedivu.sh";
    // The elevation marker in a comment line is what makes this installer ask for administrator
    // rights.
    writeScript (installer, "# " + std::string (elevationMarker) + "\ntouch '" + marker.string() + "'");

    EXPECT_EQ (install (installer, "2.0.0"), "Failed to execute installer command\n\nCaused by:\n    the installer was not given administrator rights");
    ASSERT_EQ (elevationRequests.size(), 1u);
    // The elevation step gets only the installer's path as the command line.
    EXPECT_EQ (elevationRequests[0], std::vector<std::string> { installer.string() });
    // A declined elevation must not run the installer at all.
    EXPECT_FALSE (fs::exists (marker));

    // An elevation step that agrees: it stands in front of the installer's command line as pkexec would.
    environment.elevation.commandLine = [] (const std::vector<std::string>& commandLine) -> std::optional<std::vector<std::string>>
    {
        std::vector<std::string> elevated { "/usr/bin/env" };
        elevated.insert (elevated.end(), commandLine.begin(), commandLine.end());
        return elevated;
    };
    EXPECT_EQ (install (installer, "2.0.0"), "");
    EXPECT_TRUE (fs::exists (marker));
    // The script only touches the marker and installs no bundle, so verification does not confirm
    // and the state returns to ReadyToInstall.
    EXPECT_EQ (updater.state(), UpdaterState (states::ReadyToInstall { "2.0.0", installer })) << "nothing was installed";

    std::ofstream (installer, std::ios::trunc) << "not a program";
    // Only the first 35 characters, "Failed to execute installer command", are compared, because
    // the cause text depends on why the launch failed.
    EXPECT_EQ (install (installer, "2.0.0").substr (0, 35), "Failed to execute installer command");
}

TEST_F (InstallFixture, ADismissedOrRefusedPasswordPromptFailsTheInstall)
{
    const auto marker = machine.root() / "ran";
    const auto installer = downloads / "Revura Dedivu.run";
    writeScript (installer, "# " + std::string (elevationMarker) + "\n"
                            "mkdir -p '" + (bundle / "Contents" / "Resources").string() + "'\n"
                            "printf '{\"Name\":\"Revura Dedivu\",\"Version\":\"2.0.0\"}' > '" + (bundle / "Contents" / "Resources" / "moduleinfo.json").string() + "'\n"
                            "touch '" + marker.string() + "'");

    struct Case
    {
        std::optional<int> pkexecExitStatus;
        std::string failure;
    };
    const std::string refused = "Failed to execute installer command\n\nCaused by:\n    the installer was not given administrator rights";
    for (const auto& c : { Case { 126, refused + ": the password prompt was dismissed" },
                           Case { 127, refused + ": administrator rights were refused" },
                           Case { std::nullopt, "" } })
    {
        SCOPED_TRACE (c.pkexecExitStatus.value_or (0));
        const StandInPkexec pkexec (machine.root() / "bin", c.pkexecExitStatus);
        environment.elevation = pkexec.elevation();
        EXPECT_EQ (install (installer, "2.0.0"), c.failure);
        EXPECT_EQ (pkexec.arguments(), installer.string() + "\n");
        EXPECT_EQ (fs::exists (marker), ! c.pkexecExitStatus);
        if (c.pkexecExitStatus)
            EXPECT_EQ (updater.state(), UpdaterState (states::Installing { "2.0.0", installer })) << "left for the caller's fallback";
        else
            EXPECT_EQ (updater.state(), UpdaterState (states::ReadyToRelaunch { "2.0.0" }));
    }

    // Only the system's own pkexec asks for the password, never one first on the host's PATH.
    const StandInPkexec onPath (machine.root() / "on-path", std::nullopt);
    const revura::test::ScopedEnvironment path ("PATH", onPath.program().parent_path().string() + ":/usr/bin:/bin");
    const auto elevated = revura::process::pkexecElevation().commandLine ({ installer.string() });
    if (elevated)
        EXPECT_TRUE (elevated->front() == "/usr/bin/pkexec" || elevated->front() == "/bin/pkexec") << elevated->front();
    else
    {
        // No system pkexec here: the install is refused rather than run through the stand-in.
        environment.elevation = revura::process::pkexecElevation();
        EXPECT_EQ (install (installer, "2.0.0"), refused);
        EXPECT_EQ (onPath.arguments(), "") << "the stand-in on PATH ran";
    }
}

TEST_F (InstallFixture, AnInstallersOutputGoesToTheLogNeverToTheHostsStandardStreams)
{
    const auto installer = downloads / "noisy.run";
    // 3,000,000 bytes to each stream plus "last words\n" (11 bytes) make the 6,000,011 bytes in
    // the log heading. That is far more than a pipe holds, so the installer would block unless
    // both streams are drained.
    writeScript (installer, "yes 'to standard output' | head -c 3000000\n"
                            "yes 'to standard error' | head -c 3000000 >&2\n"
                            "mkdir -p '" + (bundle / "Contents" / "Resources").string() + "'\n"
                            "printf '{\"Name\":\"Revura Dedivu\",\"Version\":\"2.0.0\"}' > '" + (bundle / "Contents" / "Resources" / "moduleinfo.json").string() + "'\n"
                            "echo 'last words'");
    // Clears lines captured by earlier tests, so exactly one "Installer output" line can be
    // expected.
    logs::clearCapturedLines();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const auto failure = install (installer, "2.0.0");
    const auto standardOutput = ::testing::internal::GetCapturedStdout();
    const auto standardError = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ (failure, "");
    // Confirmation shows the installer ran to its end, which it could only do if its output was
    // read.
    EXPECT_EQ (updater.state(), UpdaterState (states::ReadyToRelaunch { "2.0.0" })) << "a full pipe held the installer up";
    EXPECT_EQ (standardOutput, "Installing...\n");
    EXPECT_EQ (standardError.find ("to standard"), std::string::npos) << standardError.substr (0, 200);

    std::vector<std::string> outputLines;
    for (const auto& line : logs::capturedLines())
        if (line.text.find ("Installer output") != std::string::npos)
            outputLines.push_back (line.text);
    ASSERT_EQ (outputLines.size(), 1u);
    // Both streams end up in a single log line, holding only the last 16384 bytes of the output.
    const std::string heading = "plugin_services::sounds::updater: Installer output (its last 16384 of 6000011 bytes): ";
    ASSERT_TRUE (outputLines[0].starts_with (heading)) << outputLines[0].substr (0, 200);
    EXPECT_EQ (outputLines[0].size(), heading.size() + 16384);
    EXPECT_NE (outputLines[0].find ("to standard error\n"), std::string::npos);
    // Ending with "last words" shows the kept bytes are the tail, with stderr and stdout
    // interleaved in one buffer.
    EXPECT_TRUE (outputLines[0].ends_with ("last words\n"));
}

bool processExists (pid_t pid)
{
    // An exited child that has not been reaped is a zombie that still has its /proc entry, so this
    // becomes false only once it has been reaped.
    return fs::exists ("/proc/" + std::to_string (pid));
}

TEST_F (InstallFixture, CancelDuringTheWaitReturnsAtOnceAndTheInstallerIsReapedWhenItEnds)
{
    const auto pidFile = machine.root() / "pid";
    const auto go = machine.root() / "go";
    const auto finished = machine.root() / "finished";
    const auto installer = downloads / "slow.run";
    // Once let go it writes more than a pipe holds: it finishes only when its output is still read
    // (blocked on a full pipe it never ends; without a reader its writer is killed).
    writeScript (installer, "echo $$ > '" + pidFile.string() + ".tmp'\nmv '" + pidFile.string() + ".tmp' '" + pidFile.string() + "'\n"
                            "while [ ! -e '" + go.string() + "' ]; do sleep 0.05; done\n"
                            "head -c 1000000 /dev/zero && touch '" + finished.string() + "'");

    std::stop_source cancel;
    bool cancelled = false;
    // The task runs on its own thread so that the test can cancel it while it waits on the
    // installer.
    std::thread task ([&]
    {
        try
        {
            install_installer_task (updater, installer, "2.0.0", cancel.get_token(), environment);
        }
        catch (const TaskCancelled&)
        {
            cancelled = true;
        }
    });
    // Waits up to 1000 × 10 ms, about 10 seconds, for the installer to start.
    for (int attempt = 0; attempt < 1000 && ! fs::exists (pidFile); ++attempt)
        std::this_thread::sleep_for (10ms);
    ASSERT_TRUE (fs::exists (pidFile));
    cancel.request_stop();
    task.join(); // returns although the installer still runs
    EXPECT_TRUE (cancelled);

    const auto pid = static_cast<pid_t> (std::stoi (contentOf (pidFile)));
    // Cancelling ends the task but not the installer, which is still waiting for the go file.
    EXPECT_TRUE (processExists (pid)) << "a cancel never stops the installer";
    std::ofstream (go) << "";
    // After it is let go, the installer must exit and be reaped within about 10 seconds, with
    // nothing left on the task's thread to wait for it.
    for (int attempt = 0; attempt < 1000 && processExists (pid); ++attempt)
        std::this_thread::sleep_for (10ms);
    EXPECT_FALSE (processExists (pid)) << "the ended installer was not reaped";
    // The finished file exists only if its 1,000,000 bytes of output were still read after the
    // cancel.
    EXPECT_TRUE (fs::exists (finished)) << "what it wrote after the cancel was not read on";
}

} // namespace
