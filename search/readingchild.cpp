#include "readingchild.h"

#include "data/readings.h"

#include <QByteArray>
#include <QHash>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mirelune::search {

namespace {

// Long enough for the longest text of any catalogue on a loaded machine; a child that takes
// longer is taken for stuck.
constexpr int kAnswerMilliseconds = 10000; // between two pieces of the answers

std::mutex lock;
int channel = -1;
pid_t child = -1;
bool told = false;

// Each message is a 32-bit length in the machine's order followed by that many bytes, a text's
// UTF-16 as it is in memory (a broken byte of the catalogue stays as it was): the text one way;
// the number of readings, then each reading as a message, the other way.
void appendMessage(QByteArray& out, const QString& text)
{
    const auto size = std::uint32_t(text.size() * sizeof(char16_t));
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    out.append(reinterpret_cast<const char*>(text.utf16()), qsizetype(size));
}

QString textOf(const QByteArray& bytes)
{
    return QString(reinterpret_cast<const QChar*>(bytes.constData()),
                   bytes.size() / qsizetype(sizeof(char16_t)));
}

bool writeAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// timeout: -1 to wait as long as it takes (the child, waiting for the next text).
bool readAll(int fd, char* into, size_t size, int timeout)
{
    size_t done = 0;
    while (done < size) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = poll(&wait, 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = read(fd, into + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool readMessage(int fd, QByteArray& bytes, int timeout)
{
    std::uint32_t size = 0;
    if (!readAll(fd, reinterpret_cast<char*>(&size), sizeof size, timeout))
        return false;
    bytes.resize(qsizetype(size));
    return size == 0 || readAll(fd, bytes.data(), size, timeout);
}

[[noreturn]] void serve(int fd, pid_t parent)
{
    // The socket's end is the usual way out; this one covers a service that is killed while
    // the child reads.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0);
    prctl(PR_SET_NAME, "mirelune-kana");
    // A question is a count of texts, then the texts; it is read whole before the answers are
    // written, so that neither side waits on a full socket while the other does too.
    std::uint32_t count = 0;
    while (readAll(fd, reinterpret_cast<char*>(&count), sizeof count, -1)) {
        QStringList texts;
        QByteArray text;
        for (std::uint32_t k = 0; k < count; ++k) {
            if (!readMessage(fd, text, -1))
                _exit(0);
            texts.append(textOf(text));
        }
        QByteArray answer;
        for (const QString& asked : texts) {
            const QStringList readings = kanjiReadings(asked);
            const auto found = std::uint32_t(readings.size());
            answer.append(reinterpret_cast<const char*>(&found), sizeof found);
            for (const QString& reading : readings)
                appendMessage(answer, reading);
        }
        if (!writeAll(fd, answer))
            break;
    }
    // Nothing of the service's to tidy: its static objects are its own.
    _exit(0);
}

// With lock held.
void giveUp(const char* why)
{
    if (channel >= 0)
        close(channel);
    channel = -1;
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        child = -1;
    }
    if (!told)
        std::fprintf(stderr, "mirelune-search: the search goes without kanji readings: %s\n", why);
    told = true;
}

} // namespace

void startReadingChild()
{
    int ends[2];
    // Close-on-exec, so that the window the service starts holds no end open.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        std::lock_guard guard(lock);
        giveUp(std::strerror(errno));
        return;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        serve(ends[1], parent);
    }
    close(ends[1]);
    std::lock_guard guard(lock);
    if (pid < 0) {
        close(ends[0]);
        giveUp(std::strerror(errno));
        return;
    }
    channel = ends[0];
    child = pid;
}

QHash<QString, QStringList> childReadings(const QStringList& texts)
{
    // Most texts have no kanji and need no question; one question for all the rest, since
    // each answer waits for the child to be run.
    QStringList asked;
    QHash<QString, QStringList> known;
    for (const QString& text : texts) {
        if (hasKanji(text) && !known.contains(text)) {
            known.insert(text, {});
            asked.append(text);
        }
    }
    if (asked.isEmpty())
        return {};
    std::lock_guard guard(lock);
    if (channel < 0) {
        if (!told)
            giveUp("no reading process");
        return {};
    }
    QByteArray request;
    const auto count = std::uint32_t(asked.size());
    request.append(reinterpret_cast<const char*>(&count), sizeof count);
    for (const QString& text : asked)
        appendMessage(request, text);
    if (!writeAll(channel, request)) {
        giveUp("the reading process has ended");
        return {};
    }
    QByteArray reading;
    for (const QString& text : asked) {
        std::uint32_t found = 0;
        bool answered =
            readAll(channel, reinterpret_cast<char*>(&found), sizeof found, kAnswerMilliseconds);
        QStringList& readings = known[text];
        for (std::uint32_t k = 0; answered && k < found; ++k) {
            answered = readMessage(channel, reading, kAnswerMilliseconds);
            readings.append(textOf(reading));
        }
        if (!answered) {
            giveUp("the reading process does not answer");
            return {};
        }
    }
    return known;
}

} // namespace mirelune::search
