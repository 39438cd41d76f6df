/*
 * Follows messages from the log builder to the registered output and checks what arrives there,
 * what is displayed and what counts as an error. A log collects its text, arguments and fields,
 * and is delivered when it is destroyed, which for a temporary is the end of the statement. Quiet
 * scopes and held messages step in between for the current thread. The registration is
 * process-wide and does not own the output, so tests register a sink, log, then let it go before
 * the next one starts.
 */
#include <ctime>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_library/foundation/zodu_output.h"
#include "tests/support/capture_output.h"

namespace {

using namespace zodu_output;

TEST(OutputNames, LevelsAndModules)
{
    // The position in the table is the numeric value of the level, so inserting a level moves the
    // numbers after it and must be matched here.
    const char* levels[] = {"debug", "info", "warning", "error", "fatal"};
    for (level_t l = 0; l <= 4; ++l) {
        EXPECT_EQ(level_to_string(l), levels[l]);
    }
    const char* modules[] = {"attached",
                             "detached",
                             "build-info",
                             "build-package",
                             "validate-installation",
                             "unpack-package",
                             "configure-package",
                             "validate-removal",
                             "remove-package",
                             "deconfigure-package",
                             "run-script",
                             "repository",
                             "control",
                             "changelog",
                             "copyright",
                             "field",
                             "tool",
                             "track"};
    // Modules are numbered from 100, so the name of module 105 is at index 5, "unpack-package".
    for (module_t m = 100; m <= 117; ++m) {
        EXPECT_EQ(module_to_string(m), modules[m - 100]);
    }
    // One value on each side of the range is tried. Both give an overflow_error here, whereas the
    // setters of message_t throw an underflow_error for a value that is too low.
    for (level_t bad : {-1, 5}) {
        try {
            level_to_string(bad);
            ADD_FAILURE() << bad;
        } catch (const std::overflow_error& e) {
            EXPECT_STREQ(e.what(), "the level_to_string() function was called with an invalid level");
        }
    }
    for (module_t bad : {0, 99, 118}) {
        try {
            module_to_string(bad);
            ADD_FAILURE() << bad;
        } catch (const std::overflow_error& e) {
            EXPECT_STREQ(e.what(), "the module_to_string() function was called with an invalid module");
        }
    }
}

// Only the named exception type is caught. A different one leaves the function and fails the test
// through the framework, so the type is checked along with the text. ADD_FAILURE is not an
// exception and simply records that the call returned.
template <class Error, class Call> void expect_error(Call call, const char* text)
{
    try {
        call();
        ADD_FAILURE() << "nothing thrown, expected " << text;
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), text);
    }
}

TEST(OutputMessage, DefaultsAndRangeChecks)
{
    message_t m;
    // The defaults are info and the tool module, the values a log keeps when its with_ calls are
    // left out.
    EXPECT_EQ(m.get_level(), 1);
    EXPECT_EQ(m.get_module(), 116);
    EXPECT_EQ(m.get_debug_flags(), 0u);
    EXPECT_TRUE(m.get_program_name().empty() && m.get_package_name().empty() && m.get_action().empty() &&
                m.get_text().empty());
    // The seconds may read up to 69 in this pattern, which leaves room for a leap second.
    EXPECT_TRUE(
        std::regex_match(m.get_time(), std::regex("20[0-9]{2}/[01][0-9]/[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9]")))
        << m.get_time();

    const char* level_text = "level is out of range in message_t::set_level()";
    const char* module_text = "module is out of range in message_t::set_module()";
    expect_error<std::underflow_error>([&] { m.set_level(-1); }, level_text);
    expect_error<std::overflow_error>([&] { m.set_level(5); }, level_text);
    expect_error<std::underflow_error>([&] { m.set_module(99); }, module_text);
    expect_error<std::overflow_error>([&] { m.set_module(118); }, module_text);
    // A refused value must leave the earlier one in place, since the range is checked before the
    // assignment takes effect.
    EXPECT_EQ(m.get_level(), 1);
    EXPECT_EQ(m.get_module(), 116);

    // The builder passes the exceptions of the message setters on, with the same texts. It is a
    // named object here because the calls throw and the test goes on using it.
    log l("x");
    expect_error<std::overflow_error>([&] { l.with_level(5); }, level_text);
    expect_error<std::underflow_error>([&] { l.with_module(99); }, module_text);
}

// The time as message texts show it: UTC, "YYYY/MM/DD hh:mm:ss".
std::string utc_text(std::time_t seconds)
{
    // The text takes 19 characters and its terminator, so 32 bytes are enough. std::gmtime returns
    // shared storage, which is read at once.
    char text[32];
    std::strftime(text, sizeof(text), "%Y/%m/%d %H:%M:%S", std::gmtime(&seconds));
    return text;
}

// Messages are stamped when delivered and their time text is kept for a second: it must follow the clock.
TEST(OutputMessage, TimeFollowsTheClockAcrossSeconds)
{
    test_support::capture_output out;
    std::time_t start = 0;
    // The clock may tick between reading start and stamping the message. Reading it again
    // afterwards shows whether both fell into the same second; if not, the sink is cleared and the
    // attempt repeated.
    for (int attempt = 0; attempt < 3; ++attempt) { // the first message within one second
        out.clear();
        start = std::time(nullptr);
        log("first");
        if (std::time(nullptr) == start) {
            break;
        }
    }
    std::time_t now = start;
    // Polls without sleeping so that the second message comes right after the tick, when a kept
    // time text would be stale. The guard ends the loop if the clock stands still.
    for (int guard = 0; guard < 3000000 && now == start; ++guard) {
        now = std::time(nullptr);
    }
    ASSERT_NE(now, start) << "the clock did not move";
    log("second");
    const message_t created;
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(out.messages().size(), 2u);
    EXPECT_EQ(out.messages()[0].get_time(), utc_text(start));
    // The clock can tick once more between the end of the loop and these messages, so either the
    // second seen first or the one read afterwards is accepted.
    for (const std::string& time : {out.messages()[1].get_time(), created.get_time()}) {
        EXPECT_TRUE(time == utc_text(now) || time == utc_text(after)) << time << " at " << utc_text(now);
    }
}

TEST(OutputMessage, FormattedLine)
{
    message_t m;
    m.set_program_name("Tolva");
    m.set_level(3);
    m.set_package_name("foo");
    m.set_text("T");
    m.set_module(105);
    m.set_action("validation");
    // The time is read back from the message, so the expected line does not depend on the clock.
    const std::string head = "Tolva:error: " + m.get_time() + ": ";
    // The two forms differ in more than layout: with true the package appears in brackets and the
    // action is left out, with false the action, package and text stand in a fixed order, and an
    // empty package still shows as a pair of quotes.
    EXPECT_EQ(m.formatted_line(true), head + "[package:foo] T (unpack-package)");
    EXPECT_EQ(m.formatted_line(false), head + "validation foo \"T\" (unpack-package)");
    m.set_package_name("");
    EXPECT_EQ(m.formatted_line(true), head + "T (unpack-package)");
    EXPECT_EQ(m.formatted_line(false), head + "validation \"\" \"T\" (unpack-package)");
}

TEST(OutputDelivery, LevelsAndErrorCount)
{
    test_support::capture_output sink;
    // The level is both the argument that replaces %1 and the level of the message, so the texts
    // and the levels confirm each other.
    for (level_t l = 0; l <= 4; ++l) {
        log("level %1").add_argument(l).with_level(l);
    }
    EXPECT_EQ(sink.levels(), (std::vector<level_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(sink.texts(), (std::vector<std::string>{"level 0", "level 1", "level 2", "level 3", "level 4"}));
    // Error and fatal count, which makes two of the five; warnings and below do not.
    EXPECT_EQ(sink.error_count(), 2u);
    EXPECT_EQ(registered_error_count(), 2u);
    // Levels above debug are always displayed.
    EXPECT_EQ(sink.displayed().size(), 4u);

    // The registered count is read from the current output, so clearing it on the sink resets both
    // views.
    sink.clear_error_count();
    log("just a warning").with_level(level_warning);
    EXPECT_EQ(registered_error_count(), 0u);
}

// Inside quiet scopes (nested) the thread's logs reach no output and count no error, while a log with
// a destination still fills it; after the outer scope ends they are delivered again.
TEST(OutputDelivery, QuietScopesHoldBackTheThreadsMessages)
{
    test_support::capture_output sink;
    std::string text;
    {
        const quiet_scope outer;
        {
            const quiet_scope inner;
            log("inner %1").add_argument("one").with_level(level_error);
        }
        // The inner scope has ended but the outer one has not: the scopes must nest by depth, as a
        // simple on and off flag would let this message through.
        log("outer").with_level(level_fatal);
        // A log with a destination writes its finished text to the string and is not sent to the
        // output, which is why quiet scopes do not affect it.
        log(text, "kept %1").add_argument("text");
    }
    EXPECT_TRUE(sink.messages().empty());
    EXPECT_EQ(sink.error_count(), 0u);
    EXPECT_EQ(text, "kept text");
    log("after").with_level(level_error);
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"after"});
    EXPECT_EQ(sink.error_count(), 1u);
}

// Held messages reach the output only when released, in their order, displayed as ever and counted only
// when asked; those of a holder that ends unreleased are dropped; after a release, messages go out at once.
TEST(OutputDelivery, HeldMessagesAreDeliveredWhenReleasedOrDropped)
{
    test_support::capture_output sink;
    {
        held_messages dropped;
        log("warned").with_level(level_warning);
        log("failed %1").add_argument("first").with_level(level_error);
        log("failed again").with_level(level_fatal);
        // The warning before it is skipped, and the answer is the finished text with its argument
        // in place. Asking does not release anything.
        EXPECT_EQ(dropped.first_error(), "failed first");
        EXPECT_TRUE(sink.messages().empty());
    }
    EXPECT_TRUE(sink.messages().empty());
    {
        held_messages counted;
        EXPECT_EQ(counted.first_error(), "");
        log("one").with_level(level_info);
        log("two").with_level(level_error);
        // Delivers "one" and "two" now, while the holder is still alive. It no longer holds
        // anything afterwards, so "three" goes straight out and follows them.
        counted.release();
        log("three").with_level(level_error);
    }
    EXPECT_EQ(sink.texts(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(sink.displayed().size(), 3u);
    // "two" is counted on release and "three" on its direct delivery.
    EXPECT_EQ(sink.error_count(), 2u);
    sink.clear();
    {
        held_messages uncounted;
        log("reported").with_level(level_error);
        // Passing false delivers the messages without counting them, for errors that the caller
        // accounts for elsewhere or not at all.
        uncounted.release(false);
    }
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"reported"});
    EXPECT_EQ(sink.error_count(), 0u);
}

TEST(OutputDelivery, FieldsReachTheSink)
{
    test_support::capture_output sink;
    sink.assign_program_name("Tolva");
    log("%1 is broken")
        .add_quoted_argument("x")
        .with_module(module_unpack_package)
        .with_action("validation")
        .with_package("foo");
    ASSERT_EQ(sink.messages().size(), 1u);
    const message_t& m = sink.messages()[0];
    EXPECT_EQ(m.get_program_name(), "Tolva");
    EXPECT_EQ(m.get_package_name(), "foo");
    EXPECT_EQ(m.get_action(), "validation");
    EXPECT_EQ(m.get_module(), 105);
    EXPECT_EQ(m.get_level(), 1);
    // The quotes come from add_quoted_argument() and become part of the text. The formatted line
    // below puts its own quotes around that text without escaping, which gives the doubled quote
    // before x.
    EXPECT_EQ(m.get_text(), "\"x\" is broken");
    EXPECT_EQ(m.formatted_line(false),
              "Tolva:info: " + m.get_time() + ": validation foo \"\"x\" is broken\" (unpack-package)");
}

// One row pairs the mask of the output with the flags of a message. A single shared bit is enough
// for display: 0x88 and 0x808 have 0x8 in common, while 0x8 and 0x80 have none.
struct mask_row {
    debug_flags_t mask;
    debug_flags_t flags;
    bool displayed;
};

TEST(OutputDelivery, DebugMessagesAreDisplayedOnlyForTheMask)
{
    const mask_row rows[] = {
        {0, 0x80, false},     {0x80, 0x80, true},  {0x8, 0x80, false},
        {0x7fff, 0x80, true}, {0x88, 0x808, true}, {0x80, 0, false},
    };
    for (const auto& r : rows) {
        test_support::capture_output sink(r.mask);
        // A debug message can arise in two ways: by its level alone, without flags, or by flags,
        // which turn even an error into a debug message. The first kind has no bit to match and is
        // not displayed under mask 0x80.
        if (r.flags == 0) {
            log("trace").with_level(level_debug);
        } else {
            log("trace").with_level(level_error).with_debug_flags(r.flags);
        }
        ASSERT_EQ(sink.messages().size(), 1u);
        const message_t& m = sink.messages()[0];
        EXPECT_EQ(m.get_level(), 0);
        EXPECT_EQ(m.get_debug_flags(), r.flags);
        EXPECT_EQ(m.get_action(), "debug");
        EXPECT_EQ(sink.displayed().size(), r.displayed ? 1u : 0u) << r.mask << " " << r.flags;
        // The error level set before the flags must not leave a count behind, since the level is
        // judged at delivery.
        EXPECT_EQ(sink.error_count(), 0u);
    }
}

TEST(OutputDelivery, DebugActionIsKeptWhenSet)
{
    test_support::capture_output sink;
    // The action "debug" is filled in only where none was set, so this one keeps its own name,
    // whichever order the calls come in before delivery.
    log("step").with_action("execute-script").with_debug_flags(0x800);
    log("info keeps no action");
    ASSERT_EQ(sink.messages().size(), 2u);
    EXPECT_EQ(sink.messages()[0].get_action(), "execute-script");
    EXPECT_EQ(sink.messages()[1].get_action(), "");
}

// A sink that logs a message of its own while it records the one named "outer".
struct echoing_output : test_support::capture_output {
    // The base records first, so "outer" stands before "inner x" in the list. The inner log enters
    // this function again while the outer message is still being delivered; the comparison with
    // "outer" is what ends the recursion.
    void record_message(const message_t& message) override
    {
        capture_output::record_message(message);
        if (message.get_text() == "outer") {
            log("inner %1").add_argument("x");
        }
    }
};

// Every log starts as a new message: it keeps nothing of the logs before it, nor of the one being
// delivered while it is built.
TEST(OutputDelivery, EachLogStartsAsANewMessage)
{
    echoing_output sink;
    sink.assign_program_name("Tolva");
    // Long strings and a full set of fields make leftovers visible in the short, bare messages
    // that follow.
    const std::string long_argument(2000, 'a');
    log("%1 %2 %3")
        .add_argument(long_argument)
        .add_argument(7)
        .add_quoted_argument("q")
        .with_level(level_error)
        .with_module(module_control)
        .with_action("control")
        .with_package("a-package-name-longer-than-short-strings")
        .with_debug_flags(0x10);
    log("outer").with_level(level_warning).with_package("p");
    log("bare");
    log("%1").add_argument("again");
    ASSERT_EQ(sink.messages().size(), 5u);
    EXPECT_EQ(sink.texts(),
              (std::vector<std::string>{long_argument + " 7 \"q\"", "outer", "inner x", "bare", "again"}));
    // The first message was given the error level, but its debug flags, set later, made it a debug
    // message.
    EXPECT_EQ(sink.levels(), (std::vector<level_t>{level_debug, level_warning, level_info, level_info, level_info}));
    const char* const packages[] = {"a-package-name-longer-than-short-strings", "p", "", "", ""};
    const char* const actions[] = {"control", "", "", "", ""};
    for (std::size_t at = 0; at < sink.messages().size(); ++at) {
        const message_t& m = sink.messages()[at];
        // Only the first message named a module, so the rest must show the default again,
        // including the one logged from inside the sink.
        EXPECT_EQ(m.get_module(), at == 0 ? module_control : module_tool) << at;
        EXPECT_EQ(m.get_debug_flags(), at == 0 ? 0x10u : 0u) << at;
        EXPECT_EQ(m.get_package_name(), packages[at]) << at;
        EXPECT_EQ(m.get_action(), actions[at]) << at;
        EXPECT_EQ(m.get_program_name(), "Tolva") << at;
        EXPECT_EQ(m.get_time().size(), 19u) << at;
    }
}

TEST(OutputDelivery, DebugFlagsOutsideTheSupportedBitsAreRefused)
{
    test_support::capture_output sink;
    // The supported bits are 0x7fff, so 0x8000 is the lowest value outside them. The last value
    // mixes supported and unsupported bits and is refused as a whole.
    for (debug_flags_t bad : {0x8000u, 0x10000u, 0x80000000u, 0xffffffffu}) {
        try {
            log l("kept");
            l.with_level(level_warning).with_debug_flags(0x10);
            // Setting the flags made this a debug message, and setting the level again brings the
            // warning back while the flags stay. If the refused call had an effect, the level or
            // the flags would differ from these.
            l.with_level(level_warning);
            l.with_debug_flags(bad);
            ADD_FAILURE() << bad;
        } catch (const zodu_output_exception_parameter& e) {
            EXPECT_STREQ(e.what(), "the debug flags parameter must be limited to the supported flags, some "
                                   "unknown flags were set");
            EXPECT_EQ(e.code(), 1020);
        }
    }
    // The refused call changed nothing: each message kept its flags and level.
    ASSERT_EQ(sink.messages().size(), 4u);
    for (const auto& m : sink.messages()) {
        EXPECT_EQ(m.get_level(), level_warning);
        EXPECT_EQ(m.get_debug_flags(), 0x10u);
    }
    EXPECT_NO_THROW(log("all bits").with_debug_flags(0x7fff));
    EXPECT_EQ(sink.messages().back().get_debug_flags(), 0x7fffu);
}

// An output that tells when it is destroyed.
struct counted_output : output {
    // Points to a counter of the test, which must outlive the output because the destructor writes
    // to it.
    int* destroyed;
    explicit counted_output(int* d) : destroyed(d) {}
    ~counted_output() override { ++*destroyed; }
};

TEST(OutputRegistration, QueriesWithoutAnOutput)
{
    // Needs an empty registration, so an output left behind by an earlier test shows up here
    // first.
    ASSERT_EQ(detail::registered_output(), nullptr);
    EXPECT_EQ(registered_error_count(), 0u);
    EXPECT_EQ(registered_debug_mask(), 0u);
    EXPECT_NO_THROW(log("nowhere").with_level(level_fatal));
}

TEST(OutputRegistration, ApplicationOutputSurvivesReplacementAndUnregistration)
{
    int destroyed = 0;
    // Allocated by hand because registering does not pass ownership: the counter would rise if a
    // replacement or an unregistration deleted it.
    auto* first = new counted_output(&destroyed);
    register_output(first);
    first->set_debug_mask(0x80);
    EXPECT_EQ(registered_debug_mask(), 0x80u);
    log("error").with_level(level_error);
    EXPECT_EQ(registered_error_count(), 1u);

    {
        // The capture registers itself on construction and takes over the registration. It has an
        // error count of its own, so the one error of the first output is not visible through it,
        // yet is still there afterwards.
        test_support::capture_output replacement;
        EXPECT_EQ(detail::registered_output(), &replacement);
        EXPECT_EQ(registered_error_count(), 0u);
        log("to the replacement");
        EXPECT_EQ(replacement.texts(), std::vector<std::string>{"to the replacement"});
    }
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(first->get_error_count(), 1u);

    // Registered again so that the null call has a known output to remove. Without an output the
    // registered count reads zero, although the object keeps its own.
    register_output(first);
    register_output(nullptr);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(registered_error_count(), 0u);
    delete first;
    EXPECT_EQ(destroyed, 1);
}

TEST(OutputRegistration, DestroyedOutputDoesNotStayRegistered)
{
    {
        // The destructor must withdraw the registration, or the next log would reach a destroyed
        // object. The check after the block covers the pointer, a delivery and the count.
        output plain;
        register_output(&plain);
        EXPECT_EQ(detail::registered_output(), &plain);
    }
    EXPECT_EQ(detail::registered_output(), nullptr);
    EXPECT_NO_THROW(log("after the sink is gone").with_level(level_error));
    EXPECT_EQ(registered_error_count(), 0u);
}

// The error is counted before the sink's hooks run, and record comes before display.
struct ordering_output : output {
    std::vector<std::string> events;
    void record_message(const message_t& m) override
    {
        // Storing the count with the event shows that it had already risen when the hook ran.
        events.push_back("record " + m.get_text() + " " + std::to_string(get_error_count()));
    }
    void display_message(const message_t& m) override { events.push_back("display " + m.get_text()); }
};

TEST(OutputRegistration, HookOrder)
{
    ordering_output sink;
    register_output(&sink);
    log("a").with_level(level_error);
    log("b").with_debug_flags(0x2);
    register_output(nullptr);
    // "b" is recorded but not displayed, since its flag is not in the mask of this sink, and the
    // count stays at 1 because a debug message is no error.
    EXPECT_EQ(sink.events, (std::vector<std::string>{"record a 1", "display a", "record b 1"}));
}

} // namespace
