// Whether this test program is built with the address sanitizer, whose runtime opens files and
// reserves memory of its own: a test that limits a child's descriptors or memory skips then.
#pragma once

namespace owl::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace owl::testing
