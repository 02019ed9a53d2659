// Text from the core, which speaks UTF-8 std::string, as Qt's QString.
#pragma once

#include <QString>
#include <string_view>

namespace thudly {

inline QString Q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace thudly
