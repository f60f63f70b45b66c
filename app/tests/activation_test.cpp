#include "app/activation.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace mirelune::app;

namespace {

TEST(LaunchToken, TheActivationTokenComesFirstThenTheStartupId)
{
    struct Case {
        std::optional<QString> activation, startup;
        QByteArray token;
    };
    const Case cases[] = {
        {QStringLiteral("wayland-token"), QStringLiteral("x11-id_TIME5"), "wayland-token"},
        {std::nullopt, QStringLiteral("x11-id_TIME5"), "x11-id_TIME5"},
        // An empty activation token is none: GLib's launchers on Wayland fill only the other.
        {QString(), QStringLiteral("glib-token"), "glib-token"},
        {std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        Env activation("XDG_ACTIVATION_TOKEN", c.activation);
        Env startup("DESKTOP_STARTUP_ID", c.startup);
        EXPECT_EQ(launchToken(), c.token) << c.token.constData();
    }
}

TEST(StartupTime, IsTheNumberAfterTheLastTimeMark)
{
    const std::pair<QByteArray, std::optional<quint32>> cases[] = {
        {"gtk-launch-1234-host-mirelune-0_TIME81234", 81234},
        {"kwin-1-2_TIME0", 0},
        {"id_TIME4294967295", 4294967295U},
        {"a_TIME12-b_TIME34", 34},
        {"id_TIME4294967296", std::nullopt}, // past 32 bits
        {"id_TIME99999999999", std::nullopt},
        {"id_TIME", std::nullopt},
        {"id_TIME12x", std::nullopt},
        {"id_TIME-12", std::nullopt},
        {"id_TIME+12", std::nullopt},
        {"a-wayland-token", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [id, time] : cases)
        EXPECT_EQ(startupTime(id), time) << id.constData();
}

TEST(StartupRemove, IsTheQuotedIdInTwentyBytePiecesEndedByZeros)
{
    const QByteArrayList pieces = startupRemovePieces("app-1_TIME42");
    ASSERT_EQ(pieces.size(), 2);
    for (const QByteArray& piece : pieces)
        EXPECT_EQ(piece.size(), 20);
    EXPECT_EQ(pieces.join(), QByteArray("remove: ID=\"app-1_TIME42\"") + QByteArray(15, '\0'));

    // A message of exactly 20 bytes with its zero takes one piece; one byte more, two.
    EXPECT_EQ(startupRemovePieces("abcdef").size(), 1);
    EXPECT_EQ(startupRemovePieces("abcdefg").size(), 2);

    // A quote or backslash in the id cannot end the value early.
    EXPECT_EQ(startupRemovePieces("a\"b\\c").join(),
              QByteArray("remove: ID=\"a\\\"b\\\\c\"") + QByteArray(20, '\0'));
}

} // namespace
