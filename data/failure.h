#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <string>

namespace mirelune {

// The only two failure codes the program tells apart.
inline constexpr int kFileNotFound = 53;
inline constexpr int kGeneralFailure = 5;

// Why a file or folder is not taken for the user's own: someone else may have put it there, or
// could change it under the program.
enum class Distrust {
    OthersFile,   // it belongs to another user
    OpenToOthers, // others than its owner may write to it
    OthersLink,   // a symbolic link the user did not make, in a folder others may write to
    NotPlain,     // not a regular file (or, for a folder, not a folder)
};

// Every failing operation throws this; the code decides how the caller recovers. A failure
// of the system also carries its errno, so that a message can tell the user the cause.
class Failure : public std::exception {
public:
    explicit Failure(int code, const QString& reason = {}, int systemError = 0)
        : code_(code), systemError_(systemError), reason_(reason), what_(reason.toStdString())
    {
    }

    // A file or folder the program will not use, and why: a general failure that the user is
    // told of by name, since only they can remove or mend it.
    struct Distrusted {
        QString path;
        Distrust why;
        unsigned owner; // the user it belongs to
    };
    static Failure distrusted(const QString& path, Distrust why, unsigned owner);

    int code() const noexcept { return code_; }
    // The errno of the system call that failed, 0 when none did; negative for a refusal of the
    // program's own that no errno names (kUntrustedLink).
    int error() const noexcept { return systemError_; }
    const QString& reason() const noexcept { return reason_; }
    const std::optional<Distrusted>& distrusted() const noexcept { return distrusted_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    int code_;
    int systemError_;
    QString reason_;
    std::string what_;
    std::optional<Distrusted> distrusted_;
};

inline Failure Failure::distrusted(const QString& path, Distrust why, unsigned owner)
{
    QString told;
    switch (why) {
    case Distrust::OthersFile:
        told = QStringLiteral("belongs to another user (uid %1)").arg(owner);
        break;
    case Distrust::OpenToOthers:
        told = QStringLiteral("may be written to by other users");
        break;
    case Distrust::OthersLink:
        told = QStringLiteral("is a symbolic link another user may have made");
        break;
    case Distrust::NotPlain:
        told = QStringLiteral("is not of the kind expected");
        break;
    }
    Failure failure(kGeneralFailure, path + QStringLiteral(": not trusted: it ") + told);
    failure.distrusted_ = Distrusted{path, why, owner};
    return failure;
}

} // namespace mirelune
