/*
 * Answers the desktop's searches over D-Bus: Service owns two virtual objects, one for GNOME Shell
 * and one for KRunner, which match calls by hand and answer them from the one Faces they share. A
 * thread started in the constructor does the first reading of the files, and both objects call
 * heard() before they touch Faces, which waits for that thread and restarts the idle timer. A
 * search refreshes the files, replies with ids, then gives heap back; later calls turn those ids
 * into faces without refreshing. Opening the window and copying a face both pass through mayStart,
 * which spaces out the starts.
 */
#include "service.h"

#include "app/claimlistener.h"
#include "app/detached.h"
#include "data/failure.h"
#include "data/trust.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QRegularExpression>
#include <QVariantMap>
#include <cstdio>
#include <unistd.h>

namespace mirelune::search {

namespace {

const QString kProviderInterface = QStringLiteral("org.gnome.Shell.SearchProvider2");
const QString kRunnerInterface = QStringLiteral("org.kde.krunner1");
const QString kIcon = QStringLiteral("org.mirelune.Mirelune");
// KRunner's second action: the window with the search.
const QString kOpenAction = QStringLiteral("open");

// KRunner's match: id, text, icon, type, relevance, properties.
struct RemoteMatch {
    // The stream operators below send the members in this order, which makes the signature
    // (sssida{sv}) that kRunnerXml declares for Match; a change here has to be made in all three
    // places.
    QString id;
    QString text;
    QString icon;
    int type = 0;
    double relevance = 0;
    QVariantMap properties;
};
using RemoteMatches = QList<RemoteMatch>;

// KRunner's action: id, text, icon.
struct RemoteAction {
    QString id;
    QString text;
    QString icon;
};
using RemoteActions = QList<RemoteAction>;

} // namespace
} // namespace mirelune::search

// The macro specialises a template of the global namespace, so the search namespace is closed
// before it and opened again after.
Q_DECLARE_METATYPE(mirelune::search::RemoteMatch)
Q_DECLARE_METATYPE(mirelune::search::RemoteAction)

namespace mirelune::search {

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const RemoteMatch& match)
{
    argument.beginStructure();
    argument << match.id << match.text << match.icon << match.type << match.relevance
             << match.properties;
    argument.endStructure();
    return argument;
}

// The service only sends matches, but qDBusRegisterMetaType needs both directions to exist for a
// type.
const QDBusArgument& operator>>(const QDBusArgument& argument, RemoteMatch& match)
{
    argument.beginStructure();
    argument >> match.id >> match.text >> match.icon >> match.type >> match.relevance >>
        match.properties;
    argument.endStructure();
    return argument;
}

// Three strings in a structure, the (sss) of the Actions reply in kRunnerXml.
QDBusArgument& operator<<(QDBusArgument& argument, const RemoteAction& action)
{
    argument.beginStructure();
    argument << action.id << action.text << action.icon;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, RemoteAction& action)
{
    argument.beginStructure();
    argument >> action.id >> action.text >> action.icon;
    argument.endStructure();
    return argument;
}

void tell(const QString& what) { std::fprintf(stderr, "mirelune-search: %s\n", qPrintable(what)); }

// The message's call, when it is this member of the interface with this signature. A call
// without an interface is taken for the object's own, as D-Bus allows.
bool isCall(const QDBusMessage& message, const QString& interface, const char* member,
            const char* signature)
{
    // The signature test is what lets the handlers index args without looking at its size: after a
    // match on "asas", args[0] and args[1] are there and are string lists.
    return (message.interface().isEmpty() || message.interface() == interface) &&
           message.member() == QLatin1String(member) &&
           message.signature() == QLatin1String(signature);
}

void reply(const QDBusMessage& message, const QDBusConnection& bus, const QVariantList& values)
{
    // A caller may mark its call as wanting no reply; the work is done all the same and only the
    // answer is dropped.
    if (!message.isReplyRequired())
        return;
    bus.send(message.createReply(values));
}

void fail(const QDBusMessage& message, const QDBusConnection& bus, QDBusError::ErrorType type,
          const QString& why)
{
    bus.send(message.createErrorReply(type, why));
}

const QString kUnknownId = QStringLiteral("no such result (the search has been made again since?)");

// This text only describes the interface to whoever introspects it. Calls are matched by isCall in
// handleMessage, so a method or signature changed here has to be changed there too.
const char* const kProviderXml = R"xml(  <interface name="org.gnome.Shell.SearchProvider2">
    <method name="GetInitialResultSet">
      <arg type="as" name="terms" direction="in"/>
      <arg type="as" name="results" direction="out"/>
    </method>
    <method name="GetSubsearchResultSet">
      <arg type="as" name="previous_results" direction="in"/>
      <arg type="as" name="terms" direction="in"/>
      <arg type="as" name="results" direction="out"/>
    </method>
    <method name="GetResultMetas">
      <arg type="as" name="identifiers" direction="in"/>
      <arg type="aa{sv}" name="metas" direction="out"/>
    </method>
    <method name="ActivateResult">
      <arg type="s" name="identifier" direction="in"/>
      <arg type="as" name="terms" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="LaunchSearch">
      <arg type="as" name="terms" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
  </interface>
)xml";

const char* const kRunnerXml = R"xml(  <interface name="org.kde.krunner1">
    <method name="Actions">
      <arg type="a(sss)" name="matches" direction="out"/>
    </method>
    <method name="Match">
      <arg type="s" name="query" direction="in"/>
      <arg type="a(sssida{sv})" name="matches" direction="out"/>
    </method>
    <method name="Run">
      <arg type="s" name="matchId" direction="in"/>
      <arg type="s" name="actionId" direction="in"/>
    </method>
    <method name="SetActivationToken">
      <arg type="s" name="token" direction="in"/>
    </method>
    <method name="Teardown"/>
    <method name="Config">
      <arg type="a{sv}" name="config" direction="out"/>
    </method>
  </interface>
)xml";

// Where the desktop gave none, a launch's X server time still lets the window manager weigh
// the window's coming forward against what the user did since: as a startup id's time.
QByteArray tokenOf(uint timestamp)
{
    // X11 only, and only with a real time: a timestamp of 0 says nothing about when the user
    // acted. The empty result makes openWindow set no startup variable.
    if (timestamp == 0 || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return {};
    // Process 4321 and timestamp 98765 give "mirelune-search-4321_TIME98765"; the digits after
    // _TIME are the part that carries the time.
    return "mirelune-search-" + QByteArray::number(getpid()) + "_TIME" +
           QByteArray::number(timestamp);
}

} // namespace

// GNOME Shell's search provider.
class Service::Provider : public QDBusVirtualObject {
public:
    explicit Provider(Service& service) : service_(service) {}

    QString introspect(const QString&) const override { return QString::fromLatin1(kProviderXml); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override
    {
        // Has to come before faces_ is used: until the first call has been through heard(), the
        // reading thread may still be filling it. Calls that turn out to be unknown restart the
        // idle timer too.
        service_.heard();
        const QVariantList args = message.arguments();
        Faces& faces = service_.faces_;
        if (isCall(message, kProviderInterface, "GetInitialResultSet", "as")) {
            // Refreshed before find, so that the ids given out carry the generation of the files
            // as they are now. If the files changed, ids from earlier searches stop resolving
            // here.
            faces.refresh();
            reply(message, bus, {faces.find(args[0].toStringList())});
            faces.giveBack();
        } else if (isCall(message, kProviderInterface, "GetSubsearchResultSet", "asas")) {
            // Searched afresh: as fast as narrowing the previous results, and never stale.
            faces.refresh();
            // args[0], the previous results, goes unused; the terms are the second argument.
            reply(message, bus, {faces.find(args[1].toStringList())});
            faces.giveBack();
        } else if (isCall(message, kProviderInterface, "GetResultMetas", "as")) {
            // No refresh here or in ActivateResult: a reload would raise the generation and turn
            // the ids the shell has just been given into unknown ones.
            metas(message, bus, args[0].toStringList());
        } else if (isCall(message, kProviderInterface, "ActivateResult", "sasu")) {
            // The shell copies the face itself (clipboardText) and closes the overview.
            if (faces.face(args[0].toString()))
                reply(message, bus, {});
            else
                fail(message, bus, QDBusError::InvalidArgs, kUnknownId);
        } else if (isCall(message, kProviderInterface, "LaunchSearch", "asu")) {
            if (service_.openWindow(args[0].toStringList(), tokenOf(args[1].toUInt())))
                reply(message, bus, {});
            else
                fail(message, bus, QDBusError::Failed,
                     QStringLiteral("the window cannot be started"));
        } else {
            // Makes QtDBus answer the caller with an error.
            return false;
        }
        return true;
    }

private:
    void metas(const QDBusMessage& message, const QDBusConnection& bus, const QStringList& ids)
    {
        // find gives out at most kMaxResults ids, so a list taken from one answer always fits; the
        // bound keeps a longer one from building a reply of any size.
        if (ids.size() > kMaxResults) {
            fail(message, bus, QDBusError::LimitsExceeded, QStringLiteral("too many results"));
            return;
        }
        QDBusArgument metas;
        // Naming the element type gives the array its signature, aa{sv}, even when every id is
        // stale and nothing is put in it.
        metas.beginArray(QMetaType::fromType<QVariantMap>());
        for (const QString& id : ids) {
            const std::optional<Face> face = service_.faces_.face(id);
            if (!face)
                continue; // the shell asks for what it was given; a stale id is left out
            // The face serves both as the name shown and as the text the shell copies. The
            // description is empty for a favourite of no category.
            metas << QVariantMap{{QStringLiteral("id"), id},
                                 {QStringLiteral("name"), face->text},
                                 {QStringLiteral("description"), face->category},
                                 {QStringLiteral("clipboardText"), face->text},
                                 {QStringLiteral("gicon"), kIcon}};
        }
        metas.endArray();
        reply(message, bus, {QVariant::fromValue(metas)});
    }

    Service& service_;
};

// KRunner's runner.
class Service::Runner : public QDBusVirtualObject {
public:
    explicit Runner(Service& service) : service_(service) {}

    QString introspect(const QString&) const override { return QString::fromLatin1(kRunnerXml); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override
    {
        service_.heard();
        const QVariantList args = message.arguments();
        if (isCall(message, kRunnerInterface, "Actions", "")) {
            const RemoteActions actions{{kOpenAction, QStringLiteral("Mirelune で開く"), kIcon}};
            reply(message, bus, {QVariant::fromValue(actions)});
        } else if (isCall(message, kRunnerInterface, "Match", "s")) {
            match(message, bus, args[0].toString());
        } else if (isCall(message, kRunnerInterface, "Run", "ss")) {
            run(message, bus, args[0].toString(), args[1].toString());
        } else if (isCall(message, kRunnerInterface, "SetActivationToken", "s")) {
            // Kept until the next Run, which takes it; a second token before that replaces the
            // first.
            token_ = args[0].toString().toUtf8();
            reply(message, bus, {});
        } else if (isCall(message, kRunnerInterface, "Teardown", "")) {
            // Only acknowledged: the terms of the last match stay, so a Run that comes afterwards
            // can still open the window with them.
            reply(message, bus, {});
        } else if (isCall(message, kRunnerInterface, "Config", "")) {
            reply(message, bus, {QVariant::fromValue(QVariantMap())}); // KRunner's defaults
        } else {
            return false;
        }
        return true;
    }

private:
    void match(const QDBusMessage& message, const QDBusConnection& bus, const QString& query)
    {
        Faces& faces = service_.faces_;
        faces.refresh();
        // Kept beyond this call because Run brings an id but not the query. Runs of white space
        // count as one break: "  cat   ear " gives "cat" and "ear", and a blank query gives no
        // terms, for which find returns nothing.
        terms_ = query.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        RemoteMatches matches;
        const QStringList ids = faces.find(terms_);
        // The relevance falls by 1/200 for each place: 1.0 for the first, 0.995 for the second,
        // 0.505 for the hundredth and last possible one.
        for (qsizetype i = 0; i < ids.size(); ++i) {
            // Used below without a test, which relies on the ids coming from the find just above
            // with no refresh in between.
            const std::optional<Face> face = faces.face(ids[i]);
            // KRunner sorts by relevance: in the order found, favourites first, above 0.
            matches.append({ids[i], face->text, kIcon, kPossibleMatch,
                            1.0 - double(i) / (2.0 * double(kMaxResults)),
                            QVariantMap{{QStringLiteral("subtext"), face->category}}});
        }
        reply(message, bus, {QVariant::fromValue(matches)});
        faces.giveBack();
    }

    void run(const QDBusMessage& message, const QDBusConnection& bus, const QString& id,
             const QString& action)
    {
        const std::optional<Face> face = service_.faces_.face(id);
        // Taken out before anything can fail, so that a token serves one run at most, even a
        // refused one or one that only copies.
        const QByteArray token = std::exchange(token_, {});
        // An empty action is KRunner's plain choice of a match and goes on to the copy below. The
        // id has to be current for the open action as well, although the window is given the terms
        // and not the face.
        if (!face || (!action.isEmpty() && action != kOpenAction)) {
            fail(message, bus, QDBusError::InvalidArgs,
                 face ? QStringLiteral("no such action") : kUnknownId);
        } else if (action == kOpenAction) {
            if (service_.openWindow(terms_, token))
                reply(message, bus, {});
            else
                fail(message, bus, QDBusError::Failed,
                     QStringLiteral("the window cannot be started"));
        } else if (service_.copy(face->text)) {
            reply(message, bus, {});
        } else {
            fail(message, bus, QDBusError::Failed, QStringLiteral("the face cannot be copied"));
        }
    }

    // KRunner's type for a match that is one of several answers.
    static constexpr int kPossibleMatch = 30;

    Service& service_;
    QStringList terms_; // of the last match, for the window's search
    QByteArray token_;  // the activation token for the next run, where KRunner gives one
};

Service::Service(const QString& exeDir, int idleMs) : exeDir_(exeDir), faces_(exeDir)
{
    // Registered before the objects can be called, since QtDBus cannot marshal these types, or the
    // lists of them, inside a QVariant until it knows their operators.
    qDBusRegisterMetaType<RemoteMatch>();
    qDBusRegisterMetaType<RemoteMatches>();
    qDBusRegisterMetaType<RemoteAction>();
    qDBusRegisterMetaType<RemoteActions>();
    // One shot, started again by each call, so it fires only after a whole interval without one;
    // quit then ends the event loop in main.
    idle_.setSingleShot(true);
    idle_.setInterval(idleMs);
    connect(&idle_, &QTimer::timeout, QCoreApplication::instance(), &QCoreApplication::quit);
    provider_ = std::make_unique<Provider>(*this);
    runner_ = std::make_unique<Runner>(*this);
    // Begins at once, so that the files are being read while the bus is set up. From here until
    // heard() has taken the result, faces_ belongs to this thread.
    reading_ = std::async(std::launch::async, [this] { faces_.refresh(); });
}

bool Service::start(QDBusConnection bus)
{
    if (!bus.isConnected()) {
        tell(QStringLiteral("no session bus: ") + bus.lastError().message());
        return false;
    }
    // The objects come before the name: once the name is owned, waiting calls may be delivered,
    // and they need something to answer them.
    if (!bus.registerVirtualObject(kProviderPath, provider_.get()) ||
        !bus.registerVirtualObject(kRunnerPath, runner_.get())) {
        tell(QStringLiteral("cannot register the search's objects"));
        return false;
    }
    if (!bus.registerService(kBusName)) {
        tell(kBusName + QStringLiteral(": the name is taken or cannot be had: ") +
             bus.lastError().message());
        return false;
    }
    // Runs from here even if no call ever comes, so a service started for nothing ends as well.
    idle_.start();
    return true;
}

// Defined here, where Provider and Runner are complete types, as the unique_ptr members need for
// deleting them.
Service::~Service() = default;

void Service::heard()
{
    idle_.start();
    // True only until the first get(), so the wait and the cleaning up below happen once, at the
    // first call.
    if (reading_.valid()) {
        // Blocks until the reading thread is done, and would throw here whatever escaped from
        // refresh. The timer of 0 ms after it runs when control is back in the event loop, after
        // the handler has replied.
        reading_.get();
        // Whatever the first call is, what the reading left is given back once it is answered.
        QTimer::singleShot(0, QCoreApplication::instance(), [this] { faces_.giveBack(); });
    }
}

bool Service::mayStart()
{
    // One clock for the window and the copy, so either holds back the other. The gap is measured
    // from the last start allowed, and refused requests do not lengthen it.
    if (lastStart_.isValid() && lastStart_.elapsed() < kStartGapMs) {
        if (!toldTooSoon_) // once a burst, not once a request
            tell(QStringLiteral("asked again too soon: nothing started"));
        toldTooSoon_ = true;
        return false;
    }
    // Counts as a start from here on, even if the caller then fails to start its program.
    lastStart_.start();
    toldTooSoon_ = false;
    return true;
}

bool Service::openWindow(const QStringList& terms, const QByteArray& token)
{
    // The limits are tested first, so that terms which are too long do not use up the allowed
    // start.
    if (!Faces::withinLimits(terms) || !mayStart())
        return false;
    int program = -1;
    try {
        // Opened first and started through this descriptor, which is closed below whether or not
        // the start succeeds.
        program = openProgram(exeDir_ + QStringLiteral("/mirelune"));
    } catch (const Failure& failure) {
        tell(failure.reason());
    }
    if (program < 0)
        return false;
    // As a second start: the window's claim hands the words to a window already open.
    QByteArray name = "mirelune";
    // The terms "cat" and "ear" become the single argument "--search=cat ear". Both byte arrays
    // are named variables because argv points into them until startDetached returns.
    QByteArray words = "--search=" + terms.join(u' ').toUtf8();
    char* const argv[] = {name.data(), words.data(), nullptr};
    QList<QByteArray> environment;
    // The service's own startup variables are left out: they would belong to another start than
    // this one, and the window is to see the caller's token or none.
    for (char** e = environ; *e; ++e) {
        const QByteArrayView variable(*e);
        if (!variable.startsWith("DESKTOP_STARTUP_ID=") &&
            !variable.startsWith("XDG_ACTIVATION_TOKEN="))
            environment.append(QByteArray(*e));
    }
    if (app::looksLikeToken(token) && !token.isEmpty()) {
        environment.append((qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ? "XDG_ACTIVATION_TOKEN="
                                                                         : "DESKTOP_STARTUP_ID=") +
                           token);
    }
    // Pointers into the byte arrays of environment, collected after the last append; that list
    // must stay as it is until startDetached returns. The null pointer marks the end.
    std::vector<char*> envp;
    for (QByteArray& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const bool started = app::startDetached(program, argv, envp.data());
    ::close(program);
    return started;
}

bool Service::copy(const QString& text)
{
    // KWin's Wayland session sets both: the keeper's data-control selection is the Wayland one.
    const char* display = qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ? "wayland"
                          : qEnvironmentVariableIsSet("DISPLAY")       ? "x11"
                                                                       : nullptr;
    // Checked before mayStart, so a session without a display does not use up the allowed start.
    if (!display) {
        tell(QStringLiteral("no display to copy to"));
        return false;
    }
    if (!mayStart())
        return false;
    return app::keepText(exeDir_ + QStringLiteral("/mirelune-keeper"), display, text);
}

} // namespace mirelune::search
