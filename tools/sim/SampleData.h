#pragma once
// Made-up instrument output for the simulator, its tests and the window's
// end-to-end test.
//
// SampleTransfer() is a multi-file transfer of three parts: FS CR LF, each part
// as a name line, data lines and an END line, parts closed by a SUB FS line and
// the last by a lone SUB, the end-of-file byte, with no line break after it: a
// break there would stay at the front of the program's buffer, and a transfer
// sent after this one would not start with FS and so not be split. Every part
// after the first opens with a title line, which the split skips.
// SamplePartFile(i) is what the split of that transfer writes into part i's
// file (named SamplePartNames[i]): the part's name and data lines, each ending
// in CR LF. StreamLine(n) is line n of the endless output of --stream; the
// running number lets a load test check the order. TStream gives that output,
// or its readings joined into long lines.

#include "Markers.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace lm417::sample {

constexpr std::array<std::string_view, 3> SamplePartNames = {"WTRA01", "WTRB02", "CAL003"};

inline constexpr std::array<std::array<std::string_view, 8>, 3> SamplePartLines = {{
    {"WTRA01", "LM-417 SN 41702 FW 3.07", "DATE 2026-03-18 09:41", "SAMPLE TAP WATER A VOL 25.0 mL",
     "NO\tTIME\tTEMP/C\tPH\tCOND/uS", "1\t00:00\t21.4\t7.02\t512", "2\t00:30\t21.5\t7.01\t514",
     "3\t01:00\t21.5\t7.01\t515"},
    {"WTRB02", "LM-417 SN 41702 FW 3.07", "DATE 2026-03-18 10:07", "SAMPLE RIVER B VOL 25.0 mL",
     "NO\tTIME\tTEMP/C\tPH\tCOND/uS", "1\t00:00\t18.9\t7.64\t388", "2\t00:30\t18.9\t7.66\t391",
     "3\t01:00\t19.0\t7.65\t390"},
    {"CAL003", "LM-417 SN 41702 FW 3.07", "DATE 2026-03-18 11:15", "CALIBRATION BUFFER PH 4/7/10",
     "NO\tBUFFER\tREAD\tSLOPE/%", "1\t4.01\t4.03\t98.7", "2\t7.00\t7.00\t99.1",
     "3\t10.01\t9.98\t98.9"},
}};

inline std::string SamplePartFile(std::size_t part) {
    std::string file;
    for (const auto line : SamplePartLines.at(part)) {
        file += line;
        file += "\r\n";
    }
    return file;
}

inline std::string SampleTransfer() {
    std::string transfer = std::string(TransferStartLine) + "\r\n";
    for (std::size_t part = 0; part < SamplePartLines.size(); ++part) {
        if (part > 0)
            transfer += "LM-417 FILE " + std::to_string(part + 1) + "/3\r\n";
        transfer += SamplePartFile(part);
        transfer += "END\r\n";
        transfer += part + 1 < SamplePartLines.size() ? std::string(MorePartsMarker) + "\r\n"
                                                      : std::string(LastPartMarker);
    }
    return transfer;
}

inline std::string StreamLine(std::uint64_t n) {
    char line[96];
    const int length = std::snprintf(line, sizeof line, "%010llu\t%02u:%02u\t%.1f\t%.2f\t%u\r\n",
                                     static_cast<unsigned long long>(n), unsigned(n / 60 % 60),
                                     unsigned(n % 60), 20.0 + double(n % 37) / 10.0,
                                     6.50 + double(n % 151) / 100.0, unsigned(380 + n % 211));
    return std::string(line, std::size_t(length));
}

// The readings one after another: each its own line, or joined by a space
// into lines that end once they hold lineLength bytes (never for 0).
class TStream {
public:
    explicit TStream(std::optional<std::size_t> lineLength) : LineLength(lineLength) {}

    std::string Next() {
        std::string reading = StreamLine(Number++);
        if (!LineLength)
            return reading;
        reading.resize(reading.size() - 2);
        Held += reading.size();
        if (*LineLength > 0 && Held >= *LineLength) {
            Held = 0;
            return reading + "\r\n";
        }
        ++Held;
        return reading + ' ';
    }

private:
    std::optional<std::size_t> LineLength;
    std::uint64_t Number = 0;
    std::size_t Held = 0;
};

} // namespace lm417::sample
