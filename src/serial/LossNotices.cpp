/*
 * Tells which growth in the driver's error counters is news, and words the loss messages for the
 * user. Check measures the counters against their values at the start of the connection, sums them
 * by kind and reports a kind the first time it has grown. The text functions use none of that
 * state: they hand their counts and names to CountWords, which picks the pattern and fills it.
 */
#include "LossNotices.h"

namespace lm417 {
namespace {

// How far a counter grew since start; a counter that went back (a driver
// that reset it) starts again from where it is now.
std::uint64_t Grown(std::uint32_t& start, std::uint32_t now) {
    // With start at 5 and now at 2, start becomes 2 and the growth is 0; a later reading of 6 then
    // gives 4. Without this step the unsigned subtraction below would wrap.
    if (now < start) {
        start = now;
        return 0;
    }
    // start is not moved here, so the result is the whole growth since the base, not since the
    // last call.
    return now - start;
}

// What the backlog holds, as the box names it.
std::string Size(std::size_t bytes, const TTranslate& translate) {
    constexpr std::size_t MiB = std::size_t(1) << 20;
    // 67108864 gives "64 MiB", while 1500000 is no whole multiple and is written as "1500000
    // bytes".
    if (bytes % MiB == 0)
        return std::to_string(bytes / MiB) + " MiB";
    return CountWords(translate, "%1 byte", QT_TRANSLATE_N_NOOP("Serial", "%1 bytes"), bytes,
                      {std::to_string(bytes)});
}

} // namespace

TLineLosses::TNews TLineLosses::Check(const TLineCounters& now) {
    // Grown returns 64 bits, so the sum of two large 32-bit counters cannot overflow.
    const std::uint64_t lost =
        Grown(Start.Overrun, now.Overrun) + Grown(Start.BufferOverrun, now.BufferOverrun);
    const std::uint64_t garbled = Grown(Start.Frame, now.Frame) + Grown(Start.Parity, now.Parity);
    TNews news;
    // Each kind has its own flag, so a loss already told does not hold back the first format
    // errors. Once set, a flag stays set for the life of this object.
    if (lost > 0 && !LossTold) {
        LossTold = true;
        news.LostBytes = lost;
    }
    if (garbled > 0 && !FormatTold) {
        FormatTold = true;
        news.FormatErrors = garbled;
    }
    return news;
}

std::string PortLossText(const std::string& port, std::uint64_t bytes,
                         const TTranslate& translate) {
    // bytes goes in twice: as the count that chooses the pattern and as the text for %2. With a
    // translation, the second pattern is the one looked up, even for a count of one.
    return CountWords(
        translate,
        "The port %1 lost at least %2 byte of the data received since it was "
        "connected: they came faster than the computer took them from the "
        "serial adapter.\nHave the instrument send that data again. If this "
        "happens again, choose a lower rate on the instrument and in "
        "Communication > Port Settings.",
        QT_TRANSLATE_N_NOOP("Serial",
                            "The port %1 lost at least %2 bytes of the data received since it was "
                            "connected: they came faster than the computer took them from the "
                            "serial adapter.\nHave the instrument send that data again. If this "
                            "happens again, choose a lower rate on the instrument and in "
                            "Communication > Port Settings."),
        bytes, {port, std::to_string(bytes)});
}

std::string LineFormatText(const std::string& port, std::int32_t rate, std::uint64_t errors,
                           const TTranslate& translate) {
    return CountWords(
        translate,
        "The port %1 received %2 byte that were garbled on the line (framing "
        "or parity errors): the instrument likely sends at another rate or "
        "format than the program's %3 baud, 8 data bits, no parity, 1 stop "
        "bit.\nSet the instrument's rate in Communication > Port Settings, or "
        "set the instrument to %3 baud, 8 data bits, no parity, 1 stop bit.",
        QT_TRANSLATE_N_NOOP("Serial",
                            "The port %1 received %2 bytes that were garbled on the line (framing "
                            "or parity errors): the instrument likely sends at another rate or "
                            "format than the program's %3 baud, 8 data bits, no parity, 1 stop "
                            "bit.\nSet the instrument's rate in Communication > Port Settings, or "
                            "set the instrument to %3 baud, 8 data bits, no parity, 1 stop bit."),
        errors, {port, std::to_string(errors), std::to_string(rate)});
}

std::string BacklogLossText(const std::string& port, std::uint64_t bytes, std::size_t limit,
                            const TTranslate& translate) {
    // Here the count is %1 and the port %2, the reverse of the two texts above, so the names must
    // keep this order. Size has already worded the limit for %3.
    return CountWords(
        translate,
        "%1 byte received on the port %2 were lost: the window was busy for "
        "so long that the %3 the program keeps for it filled up. What came "
        "before and after them is shown as usual.\nIf a multi-file transfer "
        "was in progress, the part they fell in is not saved under any name, "
        "and a box names it once the transfer is split; have the instrument "
        "send that transfer again.",
        QT_TRANSLATE_N_NOOP("Serial",
                            "%1 bytes received on the port %2 were lost: the window was busy for "
                            "so long that the %3 the program keeps for it filled up. What came "
                            "before and after them is shown as usual.\nIf a multi-file transfer "
                            "was in progress, the part they fell in is not saved under any name, "
                            "and a box names it once the transfer is split; have the instrument "
                            "send that transfer again."),
        bytes, {std::to_string(bytes), port, Size(limit, translate)});
}

} // namespace lm417
