#include "readingchild.h"

#include "data/failure.h"
#include "data/readings.h"
#include "data/textcodec.h"

#include <QByteArray>
#include <QHash>
#include <algorithm>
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

// Long enough for any piece of an answer on a loaded machine; a child that takes longer is
// taken for stuck.
constexpr int kAnswerMilliseconds = 10000;

// What a question asks; each is answered in full before the next is read.
enum Question : std::uint32_t {
    kReadings, // a count of texts, then the texts; for each, a count of readings, then them
    kDecode,   // code page 932 bytes; a status (0: decoded), then the text
};

std::mutex lock;
int channel = -1;
pid_t child = -1;
bool told = false;

// A number is 32 bits in the machine's order. A message is a number, the size in bytes, then the
// bytes; a text goes as its UTF-16 as it is in memory, so a broken byte's escape stays as it was.
void appendNumber(QByteArray& out, std::uint32_t number)
{
    out.append(reinterpret_cast<const char*>(&number), sizeof number);
}

void appendMessage(QByteArray& out, QByteArrayView bytes)
{
    appendNumber(out, std::uint32_t(bytes.size()));
    out.append(bytes);
}

QByteArrayView bytesOf(const QString& text)
{
    return {reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t))};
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

// What comes from the other side, read in large pieces: a question or an answer holds thousands
// of small messages, each of which would otherwise cost two calls and a wait.
struct Reader {
    static constexpr size_t kPiece = 64 * 1024;

    int fd;
    QByteArray buffer = QByteArray();
    qsizetype at = 0;

    // timeout: -1 to wait as long as it takes (the child, waiting for the next question).
    bool read(char* into, size_t size, int timeout)
    {
        while (size > 0) {
            if (at == buffer.size()) {
                pollfd wait{fd, POLLIN, 0};
                const int ready = poll(&wait, 1, timeout);
                if (ready < 0 && errno == EINTR)
                    continue;
                if (ready <= 0)
                    return false;
                // A large piece (a file's text) goes straight where it is wanted.
                const bool direct = size >= kPiece;
                if (!direct)
                    buffer.resize(kPiece);
                const ssize_t n = ::read(fd, direct ? into : buffer.data(), direct ? size : kPiece);
                const bool interrupted = n < 0 && errno == EINTR;
                if (!direct) {
                    buffer.resize(n > 0 ? qsizetype(n) : 0);
                    at = 0;
                }
                if (interrupted)
                    continue;
                if (n <= 0)
                    return false;
                if (direct) {
                    into += n;
                    size -= size_t(n);
                    continue;
                }
            }
            const size_t piece = std::min(size, size_t(buffer.size() - at));
            std::memcpy(into, buffer.constData() + at, piece);
            at += qsizetype(piece);
            into += piece;
            size -= piece;
        }
        return true;
    }
};

bool readNumber(Reader& in, std::uint32_t& number, int timeout)
{
    return in.read(reinterpret_cast<char*>(&number), sizeof number, timeout);
}

bool readMessage(Reader& in, QByteArray& bytes, int timeout)
{
    std::uint32_t size = 0;
    if (!readNumber(in, size, timeout))
        return false;
    bytes.resize(qsizetype(size));
    return size == 0 || in.read(bytes.data(), size, timeout);
}

// Straight into the text: a catalogue's can be megabytes.
bool readText(Reader& in, QString& text, int timeout)
{
    std::uint32_t size = 0;
    if (!readNumber(in, size, timeout) || size % sizeof(char16_t) != 0)
        return false;
    text = QString(qsizetype(size / sizeof(char16_t)), Qt::Uninitialized);
    return size == 0 || in.read(reinterpret_cast<char*>(text.data()), size, timeout);
}

QByteArray answerReadings(Reader& in, std::uint32_t count)
{
    // Read whole before the answers are written, so that neither side waits on a full socket
    // while the other does too.
    QStringList texts;
    QString text;
    for (std::uint32_t k = 0; k < count; ++k) {
        if (!readText(in, text, -1))
            _exit(0);
        texts.append(text);
    }
    QByteArray answer;
    for (const QString& asked : texts) {
        const QStringList readings = kanjiReadings(asked);
        appendNumber(answer, std::uint32_t(readings.size()));
        for (const QString& reading : readings)
            appendMessage(answer, bytesOf(reading));
    }
    return answer;
}

QByteArray answerDecode(Reader& in)
{
    QByteArray bytes;
    if (!readMessage(in, bytes, -1))
        _exit(0);
    QByteArray answer;
    try {
        const QString text = fromNarrow(bytes);
        bytes = QByteArray();
        appendNumber(answer, 0);
        appendMessage(answer, bytesOf(text));
    } catch (const Failure&) {
        appendNumber(answer, 1);
    }
    return answer;
}

[[noreturn]] void serve(int fd, pid_t parent)
{
    // The socket's end is the usual way out; this one covers a service that is killed while
    // the child works.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0);
    prctl(PR_SET_NAME, "mirelune-kana");
    // Made ready while the service starts and reads the files, rather than at the first
    // question, for which the service waits: the library and its dictionary, and ICU's code
    // page converter.
    kanjiReadings(QStringLiteral(u"漢字"));
    Reader in{fd};
    std::uint32_t question = 0;
    while (readNumber(in, question, -1)) {
        QByteArray answer;
        if (question == kReadings) {
            std::uint32_t count = 0;
            if (!readNumber(in, count, -1))
                break;
            answer = answerReadings(in, count);
        } else if (question == kDecode) {
            answer = answerDecode(in);
        } else {
            break;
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
        std::fprintf(stderr,
                     "mirelune-search: the reading process is gone (%s): the search goes "
                     "without kanji readings, and reads code page 932 itself\n",
                     why);
    told = true;
}

// With lock held: false, having given up, when there is no child to ask.
bool ask(QByteArrayView question)
{
    if (channel < 0) {
        if (!told)
            giveUp("never started");
        return false;
    }
    if (!writeAll(channel, question)) {
        giveUp("it has ended");
        return false;
    }
    return true;
}

QString decodeInChild(QByteArrayView bytes)
{
    {
        std::lock_guard guard(lock);
        QByteArray question;
        appendNumber(question, kDecode);
        appendMessage(question, bytes);
        if (ask(question)) {
            Reader in{channel};
            std::uint32_t status = 0;
            QString text;
            if (readNumber(in, status, kAnswerMilliseconds) &&
                (status != 0 || readText(in, text, kAnswerMilliseconds))) {
                if (status != 0)
                    throw Failure(kGeneralFailure, QStringLiteral("the text conversion failed"));
                return text;
            }
            giveUp("it does not answer");
        }
    }
    // The files are still read, as the window reads them.
    setNarrowDecoder(nullptr);
    return fromNarrow(bytes);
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
    setNarrowDecoder(decodeInChild);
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
    QByteArray question;
    appendNumber(question, kReadings);
    appendNumber(question, std::uint32_t(asked.size()));
    for (const QString& text : asked)
        appendMessage(question, bytesOf(text));
    if (!ask(question))
        return {};
    Reader in{channel};
    for (const QString& text : asked) {
        std::uint32_t found = 0;
        bool answered = readNumber(in, found, kAnswerMilliseconds);
        QStringList& readings = known[text];
        QString reading;
        for (std::uint32_t k = 0; answered && k < found; ++k) {
            answered = readText(in, reading, kAnswerMilliseconds);
            readings.append(reading);
        }
        if (!answered) {
            giveUp("it does not answer");
            return {};
        }
    }
    return known;
}

} // namespace mirelune::search
