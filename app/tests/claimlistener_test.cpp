/*
 * Drives a ClaimListener over real Unix sockets and records what it hands on. Except in the test
 * that forks, client and listener share one thread, so a wait for the listener has to run the Qt
 * event loop rather than block. ListenerTest owns the socket's folder, the listener and the two
 * lists its callback fills; the tests connect, send raw bytes, then look at the lists and at
 * whether the connection was closed. The Token and ClaimLine tests call the text functions
 * directly, without a socket.
 */
#include "app/claimlistener.h"
#include "support.h"

#include <QTest>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using mirelune::app::ClaimListener;

namespace {

sockaddr_un addressOf(const QString& path)
{
    // Zeroed first, so the path copied in without its terminator is still followed by a zero byte.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return address;
}

// A listener on a socket in a folder of its own, and what it handed on.
class ListenerTest : public ::testing::Test {
protected:
    ListenerTest()
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_un address = addressOf(socketPath());
        // bind() creates the socket file that connectClient() reaches by its path. A constructor
        // cannot use ASSERT, which returns from its function, so a failure here ends the whole
        // run.
        if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, ClaimListener::kMaxOpen) != 0)
            qFatal("cannot listen");
        // Both lists grow together, one entry for each request handed on; a request without words
        // adds an empty string.
        listener = std::make_unique<ClaimListener>(fd, [this](const auto& request) {
            tokens.append(request.token);
            words.append(request.words);
        });
    }

    QString socketPath() const { return folder.file("socket"); }

    // A later start's end of a connection, or a stranger's.
    int connectClient() const
    {
        // A blocking socket is enough: connect() returns once the connection is queued, before the
        // listener has accepted it. After a failed connect the descriptor is still returned, with
        // the failure recorded.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = addressOf(socketPath());
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ADD_FAILURE() << "connect: " << strerror(errno);
        return fd;
    }

    // Whether the listener has closed the connection, with the event loop running meanwhile.
    static bool closedByListener(int fd, int withinMs = 3000)
    {
        // The idle test relies on the default wait being longer than ClaimListener::kDeadlineMs.
        return QTest::qWaitFor(
            [fd] {
                // Neither poll() with a timeout of 0 nor recv() with MSG_DONTWAIT may block, or
                // the listener could not run. A byte actually received counts as still open.
                pollfd p{fd, POLLIN, 0};
                char byte;
                // The end of the stream, or a reset where the listener left bytes unread.
                return poll(&p, 1, 0) == 1 && recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
            },
            withinMs);
    }

    TempFolder folder;
    QList<QByteArray> tokens;
    QStringList words;
    // Declared last and so destroyed first, while the lists its callback writes to still exist.
    std::unique_ptr<ClaimListener> listener;
};

} // namespace

TEST(Token, OnlyShortPrintableTextIsAToken)
{
    using mirelune::app::looksLikeToken;
    EXPECT_TRUE(looksLikeToken(""));
    // Space and '~' are the two ends of printable ASCII, and both are allowed; 0x7f below is the
    // first byte past them.
    EXPECT_TRUE(looksLikeToken("sway-token_1234 TIME5678"));
    EXPECT_TRUE(looksLikeToken(QByteArray(256, '~')));
    EXPECT_FALSE(looksLikeToken(QByteArray(257, 'a')));
    // The length of 5 keeps the zero byte and the x after it; without it the QByteArray would stop
    // at "nul".
    for (const QByteArray& bad : {QByteArray("tab\there"), QByteArray("nul\0x", 5),
                                  QByteArray("\x7f"), QByteArray("\xe3\x81\x82")})
        EXPECT_FALSE(looksLikeToken(bad)) << bad.toHex().constData();
}

TEST_F(ListenerTest, EachConnectionIsReadForOneLineAndClosed)
{
    struct Case {
        const char* name;
        QByteArray sent;
        // nullopt means nothing may be handed on; an empty token means a request is handed on that
        // carries none.
        std::optional<QByteArray> token;
        QString words = {};
    };
    // Exactly at the limit, which counts bytes; the case with one more 'w' has to be refused
    // whole, not cut.
    const QByteArray longestWords = QByteArray(mirelune::app::kMaxWords, 'w');
    const Case cases[] = {
        {"a token", "token-1\n", "token-1"},
        {"no token", "\n", ""},
        {"the first of two lines", "first\nsecond\n", "first"},
        {"the longest token", QByteArray(256, 't') + '\n', QByteArray(256, 't')},
        {"one byte too long", QByteArray(257, 't') + '\n', std::nullopt},
        {"a long stream without a line end", QByteArray(4096, 'x'), std::nullopt},
        {"garbage", QByteArray("\x01\xff\x1b[2J\n", 7), std::nullopt},
        {"an unfinished line", "half", std::nullopt},
        {"a search", "token-2\tねこ 笑顔\n", "token-2", QStringLiteral("ねこ 笑顔")},
        {"a search without a token", "\tneko\n", "", QStringLiteral("neko")},
        {"the longest words", "t\t" + longestWords + '\n', "t", QString::fromLatin1(longestWords)},
        {"words one byte too long", "t\t" + longestWords + "w\n", std::nullopt},
        {"words not UTF-8", "t\t\xff\xfe\n", std::nullopt},
        {"a control character in the words", "t\ta\x1b[2Jb\n", std::nullopt},
        {"a token not printable before the words", "t\x01\tneko\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tokens.clear();
        words.clear();
        const int fd = connectClient();
        ASSERT_EQ(send(fd, c.sent.constData(), size_t(c.sent.size()), MSG_NOSIGNAL), c.sent.size());
        // Only this case ends the stream itself. Closing just the writing side leaves the reading
        // side open, so the listener's own close can still be seen.
        if (c.sent == "half")
            shutdown(fd, SHUT_WR);
        EXPECT_TRUE(closedByListener(fd));
        close(fd);
        // A little more of the event loop, so that a second request handed on by mistake, such as
        // "second", would be in the lists before they are compared.
        QTest::qWait(10);
        EXPECT_EQ(tokens, c.token ? QList<QByteArray>{*c.token} : QList<QByteArray>{});
        EXPECT_EQ(words, c.token ? QStringList{c.words} : QStringList{});
        // The end of the stream seen by the client does not prove that the listener has already
        // dropped the connection from its count.
        EXPECT_TRUE(QTest::qWaitFor([&] { return listener->openConnections() == 0; }));
    }
}

TEST(ClaimLine, WordsAreCutToALineAtACharacterAndReadBackAsSent)
{
    using mirelune::app::claimLine;
    using mirelune::app::parseClaimLine;
    // Without words there is no tab at all. Tabs and line ends within the words become spaces,
    // because they mark the parts of the line.
    EXPECT_EQ(claimLine("tok", QString()), "tok");
    EXPECT_EQ(claimLine("tok", QStringLiteral("a\tb\nc")), "tok\ta b c");
    // 400 three-byte characters: cut after the 341st, never inside one.
    const QString kana(400, QChar(u'ね'));
    // 400 characters take 1200 bytes; the 341 that fit take 1023. Parsing the line again shows
    // that the cut left valid UTF-8 within the limit.
    const QByteArray line = claimLine("tok", kana);
    const auto request = parseClaimLine(line);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->token, "tok");
    EXPECT_EQ(request->words, QString(mirelune::app::kMaxWords / 3, QChar(u'ね')));
}

TEST_F(ListenerTest, IdleConnectionsAreCappedAndClosedAtTheirDeadline)
{
    std::vector<int> idle;
    for (int i = 0; i < ClaimListener::kMaxOpen; ++i)
        idle.push_back(connectClient());
    // Waits until all are accepted, not merely queued, so that the next connection is certainly
    // the one over the cap.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return listener->openConnections() == ClaimListener::kMaxOpen; }));
    // One more is closed as soon as it is taken, long before the deadline.
    const int beyond = connectClient();
    // Half the deadline tells the two reasons apart: a close within it comes from the cap, not
    // from the time running out.
    EXPECT_TRUE(closedByListener(beyond, ClaimListener::kDeadlineMs / 2));
    close(beyond);
    // The idle ones go at their deadline, and a later start is heard again.
    for (int fd : idle) {
        EXPECT_TRUE(closedByListener(fd));
        close(fd);
    }
    const int later = connectClient();
    ASSERT_EQ(send(later, "again\n", 6, MSG_NOSIGNAL), 6);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tokens == QList<QByteArray>{"again"}; }));
    close(later);
}

TEST_F(ListenerTest, AnotherUsersConnectionIsClosedUnheard)
{
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root to connect as another user";
    // Another user needs to pass through the folder and to write to the socket in order to
    // connect. With both allowed, the refusal is the listener's and not the file system's.
    ASSERT_EQ(chmod(QFile::encodeName(folder.path()), 0755), 0);
    ASSERT_EQ(chmod(QFile::encodeName(socketPath()), 0777), 0);
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first: after setuid() the process may no longer change it.
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            _exit(2);
        const int fd = connectClient();
        if (send(fd, "stranger\n", 9, MSG_NOSIGNAL) != 9)
            _exit(3);
        // Closed at once, unread, well before the deadline: a reset, or the end of the stream.
        char byte;
        pollfd p{fd, POLLIN, 0};
        // The child may block here, since the listener runs in the parent's event loop. Each step
        // leaves with its own exit code, and _exit() skips the parent's cleanup handlers.
        if (poll(&p, 1, ClaimListener::kDeadlineMs / 2) != 1)
            _exit(4);
        const ssize_t got = recv(fd, &byte, 1, 0);
        _exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 5);
    }
    int status = -1;
    // WNOHANG within qWaitFor() keeps the parent's event loop running; a plain waitpid() would
    // stop the listener the child is waiting for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    QTest::qWait(50);
    EXPECT_TRUE(tokens.isEmpty());
}

TEST_F(ListenerTest, OutOfDescriptorsTheListenerWaitsInsteadOfSpinningAndRecovers)
{
#ifdef __SANITIZE_ADDRESS__
    // UBSan opens a pipe to look at an object's type, and finds none to open here.
    GTEST_SKIP() << "the sanitizers need descriptors that this test takes away";
#endif
    rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int later = connectClient(); // queued: accept needs a descriptor there is none for
    ASSERT_EQ(send(later, "queued\n", 7, MSG_NOSIGNAL), 7);
    rlimit low = limit;
    // A low limit keeps the number of files to open small. Only the soft limit changes, so it can
    // be raised again without privileges.
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        filler.push_back(fd);
    // Shows that open() stopped at the process's own limit and not for another reason.
    ASSERT_EQ(errno, EMFILE);

    // A loop asking accept again and again would use the whole second on the processor.
    rusage before, after;
    // Counts processor time, not time passed: a sleeping event loop uses almost none of the
    // second, a spinning one nearly all. The bound below is 0.3 s, in microseconds.
    getrusage(RUSAGE_SELF, &before);
    QTest::qWait(1000);
    getrusage(RUSAGE_SELF, &after);
    const auto micros = [](const rusage& u) {
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000LL + u.ru_utime.tv_usec +
               u.ru_stime.tv_usec;
    };
    EXPECT_LT(micros(after) - micros(before), 300000) << "the event loop spins";
    EXPECT_TRUE(tokens.isEmpty());

    // Frees the descriptors without a new connection, so the listener has to come back by itself
    // to the one still queued.
    for (int fd : filler)
        close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tokens == QList<QByteArray>{"queued"}; }));
    close(later);
}
