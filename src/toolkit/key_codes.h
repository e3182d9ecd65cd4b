#pragma once

namespace tilpaxo {

// The key codes that the window passes to the key handlers; every other key comes as 0.
inline constexpr int kEnterKey = 13;  // either Enter key
inline constexpr int kDeleteKey = 46;

}  // namespace tilpaxo
