// When an injected fault strikes: the nth call of its kind (counting from 1)
// alone, or that call and every one after it.
#pragma once

namespace test_support {

enum class Times { once, from_then_on };

struct FaultPlan {
    int nth = 0;  // 0: no call
    Times times = Times::once;

    bool strikes(int call_number) const {
        return nth > 0 && (call_number == nth || (times == Times::from_then_on && call_number > nth));
    }
};

}  // namespace test_support
