#pragma once

#include <QString>
#include <exception>
#include <string>

namespace mirelune {

// The only two failure codes the program tells apart.
inline constexpr int kFileNotFound = 53;
inline constexpr int kGeneralFailure = 5;

// Every failing operation throws this; the code decides how the caller recovers.
class Failure : public std::exception {
public:
    explicit Failure(int code, const QString& reason = {})
        : code_(code), reason_(reason), what_(reason.toStdString())
    {
    }

    int code() const noexcept { return code_; }
    const QString& reason() const noexcept { return reason_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    int code_;
    QString reason_;
    std::string what_;
};

} // namespace mirelune
