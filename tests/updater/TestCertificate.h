#pragma once

#include <filesystem>

namespace updater_testing
{

/** A self-signed certificate for 127.0.0.1 with its key, made afresh by the test (OpenSSL) and
    written as PEM files into folder; the certificate file doubles as the client's trusted
    authority. */
struct TestCertificate
{
    explicit TestCertificate (const std::filesystem::path& folder);

    std::filesystem::path certificate;
    std::filesystem::path key;
};

} // namespace updater_testing
