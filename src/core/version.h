// The version -v shows and the SAM and MAF headers name.
#pragma once

inline constexpr const char *QUON_VERSION = "1.14";
