/*
 * Turns what later starts write to a listening socket into ClaimRequests, and builds the line such
 * a start sends. A readable listening socket leads to acceptWaiting, which gives each accepted
 * peer a Connection; that gathers bytes up to a line end, closes, and passes a line that parses to
 * the callback. The listener and its connections share the count open_, raised when a Connection
 * is made and lowered once when it finishes. Everything runs from Qt's socket and timer events, so
 * the listener needs a running event loop.
 */
#include "claimlistener.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace mirelune::app {

long long peerUser(int fd)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return -1;
    // A user id is unsigned and 32 bits wide, so in the wider return type none can equal the -1 of
    // a failure.
    return credentials.uid;
}

bool looksLikeToken(QByteArrayView line)
{
    if (line.size() > kMaxToken)
        return false;
    for (char c : line)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

std::optional<ClaimRequest> parseClaimLine(QByteArrayView line)
{
    // The first tab splits the line: "abc\tcat" gives token "abc" and words "cat". A second tab
    // falls among the words and is refused there as a control character. An empty line is a valid
    // request with an empty token.
    const qsizetype tab = line.indexOf('\t');
    const QByteArrayView token = tab < 0 ? line : line.first(tab);
    if (!looksLikeToken(token))
        return std::nullopt;
    if (tab < 0)
        return ClaimRequest{token.toByteArray(), {}};
    const QByteArrayView words = line.sliced(tab + 1);
    if (words.size() > kMaxWords || !words.isValidUtf8())
        return std::nullopt;
    // Where char is signed, the bytes of a multi-byte UTF-8 character are negative; the test for c
    // >= 0 lets them through.
    for (char c : words)
        if ((c >= 0 && c < 0x20) || c == 0x7f)
            return std::nullopt;
    return ClaimRequest{token.toByteArray(), QString::fromUtf8(words)};
}

QByteArray claimLine(const QByteArray& token, const QString& words)
{
    QString cleaned = words;
    for (QChar& c : cleaned)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    QByteArray utf8 = cleaned.toUtf8();
    if (utf8.size() > kMaxWords) {
        // Cut at a character's start, so the rest is still UTF-8.
        qsizetype end = kMaxWords;
        // utf8[end] is the first byte to be dropped. With 1023 ASCII letters and a two-byte
        // character, byte 1024 is a continuation byte, so end steps back to 1023 and the whole
        // character goes.
        while (end > 0 && (utf8[end] & 0xc0) == 0x80)
            --end;
        utf8.truncate(end);
    }
    return utf8.isEmpty() ? token : token + '\t' + utf8;
}

// One later start's connection: read until its line is whole, then closed.
class ClaimListener::Connection : public QObject {
public:
    Connection(int fd, ClaimListener& listener)
        : QObject(&listener), fd_(fd), listener_(listener), notifier_(fd, QSocketNotifier::Read)
    {
        ++listener_.open_;
        connect(&notifier_, &QSocketNotifier::activated, this, &Connection::read);
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, &Connection::finish);
        deadline_.start(kDeadlineMs);
    }
    ~Connection() override { finish(); }

private:
    void read()
    {
        // Room for the longest line, 256 + 1 + 1024 = 1281 bytes, and its line end. Each read asks
        // only for what is left of that, so 1282 bytes without a line end are too long and close
        // the connection.
        char buffer[kMaxLine + 1];
        const ssize_t got = ::read(fd_, buffer, size_t(sizeof buffer - line_.size()));
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (got <= 0) { // the end before the line's: nothing asked
            finish();
            return;
        }
        line_.append(buffer, got);
        const qsizetype end = line_.indexOf('\n');
        if (end < 0 && line_.size() <= kMaxLine)
            return;
        // Closed and uncounted before the callback runs; deleteLater leaves this object, and line_
        // with it, in place for the parsing below.
        finish();
        if (end < 0)
            return;
        if (const auto request = parseClaimLine(QByteArrayView(line_).first(end)))
            listener_.request_(*request);
    }

    void finish()
    {
        // The line, the deadline and the destructor can each lead here; the -1 makes later calls
        // do nothing, so the descriptor is closed and open_ lowered just once.
        if (fd_ < 0)
            return;
        notifier_.setEnabled(false);
        deadline_.stop();
        ::close(fd_);
        fd_ = -1;
        --listener_.open_;
        deleteLater();
    }

    int fd_;
    ClaimListener& listener_;
    QSocketNotifier notifier_;
    QTimer deadline_;
    QByteArray line_;
};

ClaimListener::ClaimListener(int fd, std::function<void(const ClaimRequest&)> request)
    : notifier_(fd, QSocketNotifier::Read), request_(std::move(request))
{
    connect(&notifier_, &QSocketNotifier::activated, this, &ClaimListener::acceptWaiting);
    pause_.setSingleShot(true);
    connect(&pause_, &QTimer::timeout, this, [this] { notifier_.setEnabled(true); });
}

ClaimListener::~ClaimListener()
{
    // The connections are the only children; each gives back its count as it goes.
    const QObjectList connections = children();
    // Left to QObject's own destructor, they would go after the listener's members, which finish
    // still uses.
    qDeleteAll(connections);
    const int fd = int(notifier_.socket());
    notifier_.setEnabled(false);
    ::close(fd);
}

void ClaimListener::acceptWaiting()
{
    // A few at a time, so that a flood of connections never keeps the window from its events.
    for (int taken = 0; taken < 2 * kMaxOpen; ++taken) {
        const int fd =
            accept4(int(notifier_.socket()), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors (EMFILE) or memory: the connection stays queued, and the
                // socket stays readable; asking at once would only fail again.
                notifier_.setEnabled(false);
                pause_.start(kPauseMs);
            }
            return;
        }
        // Refused connections count towards the 16 taken in one call too; what is still queued
        // makes the notifier fire again.
        if (peerUser(fd) != geteuid() || open_ >= kMaxOpen) {
            ::close(fd);
            continue;
        }
        new Connection(fd, *this);
    }
}

} // namespace mirelune::app
