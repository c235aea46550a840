#pragma once
// Bytes as the window shows them: each byte is the one Latin-1 character of
// its value, so that whatever the instrument sent (a line, a part's name)
// shows every byte, control bytes and bytes past 127 included, and reads
// back as the same bytes. Texts of the program's own are plain ASCII and go
// through the same rule.

#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace lm417 {

inline QString FromLatin1(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A character beyond Latin-1, which only typing into the view brings in,
// reads as '?'.
inline std::string ToLatin1(QStringView text) {
    return text.toLatin1().toStdString();
}

} // namespace lm417
