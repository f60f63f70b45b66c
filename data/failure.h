#pragma once

#include <QString>
#include <exception>
#include <string>

namespace mirelune {

// The only two failure codes the program tells apart.
inline constexpr int kFileNotFound = 53;
inline constexpr int kGeneralFailure = 5;

// Every failing operation throws this; the code decides how the caller recovers. A failure
// of the system also carries its errno, so that a message can tell the user the cause.
class Failure : public std::exception {
public:
    explicit Failure(int code, const QString& reason = {}, int systemError = 0)
        : code_(code), systemError_(systemError), reason_(reason), what_(reason.toStdString())
    {
    }

    int code() const noexcept { return code_; }
    // The errno of the system call that failed, 0 when none did; negative for a refusal of the
    // program's own that no errno names (kUntrustedLink).
    int error() const noexcept { return systemError_; }
    const QString& reason() const noexcept { return reason_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    int code_;
    int systemError_;
    QString reason_;
    std::string what_;
};

} // namespace mirelune
