#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

namespace mirelune::app {

// The user id at the other end of a connected Unix socket, -1 when it cannot be told.
long long peerUser(int fd);

// What a later start sends is used as its activation token only when it looks like one:
// printable ASCII (spaces allowed), at most kMaxToken bytes; empty for a start given none.
inline constexpr int kMaxToken = 256;
bool looksLikeToken(QByteArrayView line);

// A later start may also ask for a search (the desktop's search does, for the words the user
// typed there): its words follow the token after a tab, in UTF-8, at most kMaxWords bytes, with
// no control character. A line with words that are not so asks for nothing.
inline constexpr int kMaxWords = 1024;
inline constexpr int kMaxLine = kMaxToken + 1 + kMaxWords;
struct ClaimRequest {
    QByteArray token;
    QString words; // empty: no search asked for
};
std::optional<ClaimRequest> parseClaimLine(QByteArrayView line);
// The line for a token and words, the words cut to what a line carries, control characters as
// spaces; without its line end.
QByteArray claimLine(const QByteArray& token, const QString& words);

// The holder's end of the claim's socket: it hears one short line from each later start of the
// same user and hands on the token in it, and the words of a search it asks for. No caller can hold
// it up: a connection of another user is closed at once; each is read without blocking and closed
// after its line or its deadline, whichever comes first; beyond kMaxOpen at once, a connection is
// closed as soon as it is taken; and should accept fail for want of descriptors, the socket is left
// alone for a moment instead of being asked again and again.
class ClaimListener : public QObject {
public:
    static constexpr int kMaxOpen = 8;
    static constexpr int kDeadlineMs = 1000;
    static constexpr int kPauseMs = 100;

    // fd: a listening, non-blocking socket, closed with the listener. request gets each line
    // that is a request.
    ClaimListener(int fd, std::function<void(const ClaimRequest& request)> request);
    ~ClaimListener() override;

    int openConnections() const { return open_; }

private:
    class Connection;
    void acceptWaiting();

    QSocketNotifier notifier_;
    QTimer pause_;
    std::function<void(const ClaimRequest&)> request_;
    int open_ = 0;
};

} // namespace mirelune::app
