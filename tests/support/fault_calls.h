// System calls for tests of the POSIX file layer: wraps every entry of its
// table, counts the calls of each kind, tracks the descriptors opened and not
// closed, and on a chosen call of a kind (once or from then on) fails it with
// a chosen errno or first runs an action of the test's, such as a peer's
// change to the folder. The system's calls do the work, on real files, for
// every call that isn't failed; a test may put its own under the wrapper in
// any entry of inner().
#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>
#include <set>
#include <type_traits>
#include <vector>

#include "rtl/os_calls_posix.h"
#include "support/fault_plan.h"

namespace test_support {

class FaultCalls {
public:
    // A kind for each call of the table (rtl/os_calls_posix.h), by its name.
    enum class Call {
#define FILECHAT_FAULT_CALL_KIND(name, ...) name,
        FILECHAT_POSIX_CALLS(FILECHAT_FAULT_CALL_KIND)
#undef FILECHAT_FAULT_CALL_KIND
    };
    static constexpr std::size_t call_kinds = 0
#define FILECHAT_FAULT_CALL_COUNT(...) +1
        FILECHAT_POSIX_CALLS(FILECHAT_FAULT_CALL_COUNT);
#undef FILECHAT_FAULT_CALL_COUNT

    // The call's name, for a test's messages.
    static const char* name_of(Call call) {
        static const char* const names[] = {
#define FILECHAT_FAULT_CALL_NAME(name, ...) #name,
            FILECHAT_POSIX_CALLS(FILECHAT_FAULT_CALL_NAME)
#undef FILECHAT_FAULT_CALL_NAME
        };
        return names[static_cast<std::size_t>(call)];
    }

    // Takes the place of the table's entries for its lifetime; one at a time.
    FaultCalls() : saved_(rtl::posix_calls()), inner_(saved_) {
        active_ = this;
#define FILECHAT_FAULT_CALL_INSTALL(name, ...) install<Call::name, &rtl::PosixCalls::name>();
        FILECHAT_POSIX_CALLS(FILECHAT_FAULT_CALL_INSTALL)
#undef FILECHAT_FAULT_CALL_INSTALL
    }

    ~FaultCalls() {
        rtl::posix_calls() = saved_;
        active_ = nullptr;
    }

    FaultCalls(const FaultCalls&) = delete;
    FaultCalls& operator=(const FaultCalls&) = delete;

    // The nth call of this kind (counting from 1) fails with err, once or from
    // then on, and does nothing; a failed close still releases its
    // descriptor, as Linux does whatever close() says.
    void fail(Call call, int nth, int err, Times times = Times::once) {
        plans_.push_back({call, {nth, times}, err, nullptr});
    }

    // Runs action just before the nth call of this kind, once or from then on.
    void before(Call call, int nth, std::function<void()> action, Times times = Times::once) {
        plans_.push_back({call, {nth, times}, 0, std::move(action)});
    }

    int calls(Call call) const { return calls_[static_cast<std::size_t>(call)]; }

    // Descriptors that an open gave and no close took back.
    std::size_t held() const { return held_.size(); }

    // The calls under the wrappers: the system's own unless the test put its own.
    rtl::PosixCalls& inner() { return inner_; }

private:
    struct Plan {
        Call call;
        FaultPlan when;
        int err;  // 0: the call goes on
        std::function<void()> action;
    };

    // Counts the call and runs what is planned for it: the errno it fails
    // with, or 0.
    int enter(Call call) {
        int nth = ++calls_[static_cast<std::size_t>(call)];
        int err = 0;
        for (const Plan& plan : plans_) {
            if (plan.call != call || !plan.when.strikes(nth)) continue;
            if (plan.action) plan.action();
            if (plan.err != 0 && err == 0) err = plan.err;
        }
        return err;
    }

    template <typename Entry>
    struct Wrap;

    template <typename R, typename... A>
    struct Wrap<R (*)(A...)> {
        template <Call call, auto entry>
        static R run(A... args) {
            FaultCalls& self = *active_;
            int err = self.enter(call);
            if constexpr (call == Call::close) self.release(args...);
            if (err != 0) {
                if constexpr (call == Call::close) (self.inner_.*entry)(args...);
                errno = err;
                if constexpr (std::is_pointer_v<R>)
                    return nullptr;
                else
                    return R(-1);
            }
            R result = (self.inner_.*entry)(args...);
            if constexpr (call == Call::open) {
                if (result >= 0) self.held_.insert(result);
            }
            return result;
        }
    };

    void release(int fd) { held_.erase(fd); }

    template <Call call, auto entry>
    void install() {
        using Entry = std::remove_reference_t<decltype(rtl::posix_calls().*entry)>;
        rtl::posix_calls().*entry = &Wrap<Entry>::template run<call, entry>;
    }

    static inline FaultCalls* active_ = nullptr;

    rtl::PosixCalls saved_;
    rtl::PosixCalls inner_;
    int calls_[call_kinds]{};
    std::vector<Plan> plans_;
    std::set<int> held_;
};

}  // namespace test_support
