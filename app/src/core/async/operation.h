#pragma once

// The shape every controller operation shares:
//
//     async::OwnerGuard guard(this);
//     ...set the busy flag, notify...
//     async::Failure failure;
//     try {
//         auto pending = someCall();
//         auto value = co_await std::move(pending);
//         guard.check();          // after every wait
//         ...
//     } catch (...) {
//         failure = async::Failure::capture(std::current_exception());
//     }
//     auto ending = async::finish(guard, std::move(failure), record, settle);
//     co_await std::move(ending);
//
// House rule: an awaited call is made on a line of its own and the task is then awaited by name.
// g++ 12 destroys the temporaries of a full-expression that contains co_await twice (a lambda's
// captures, by-value arguments), which double-frees what they hold.

#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "core/async/join.h"
#include "core/errors.h"

namespace quorvane::core::async {

// Raised at a resumption point when the object the operation works for went away (or was
// disposed) while it waited. The operation then ends without touching anything; an operation
// that hands a result to its caller hands this failure on instead.
class OwnerGone : public StateError {
public:
    OwnerGone() : StateError(QStringLiteral("The controller is no longer in use.")) {}
};

// Tells an operation, after each wait, whether its owner is still there. An owner with an
// isDisposed() counts as gone once disposed.
template <typename Owner>
class OwnerGuard {
public:
    explicit OwnerGuard(Owner* owner) : _owner(owner) {}

    bool alive() const {
        if (!_owner) {
            return false;
        }
        if constexpr (requires(const Owner& o) { o.isDisposed(); }) {
            return !_owner->isDisposed();
        } else {
            return true;
        }
    }

    // Ends the operation (by raising OwnerGone) when the owner is gone.
    void check() const {
        if (!alive()) {
            throw OwnerGone();
        }
    }

private:
    QPointer<Owner> _owner;
};

// A failure caught in a handler, sorted so it can be dealt with after the handler (no co_await
// is allowed inside one).
struct Failure {
    std::exception_ptr error;
    std::optional<ApiException> api;
    bool timedOut = false;
    bool ownerGone = false;

    explicit operator bool() const { return error != nullptr; }

    static Failure capture(std::exception_ptr error) {
        Failure failure;
        failure.error = error;
        if (!error) {
            return failure;
        }
        try {
            std::rethrow_exception(error);
        } catch (const ApiException& api) {
            failure.api = api;
        } catch (const GroupTimedOut&) {
            failure.timedOut = true;
        } catch (const OwnerGone&) {
            failure.ownerGone = true;
        } catch (...) {
        }
        return failure;
    }
};

// How an operation turns its failure into the owner's texts; it may wait (to clear a store, for
// example) and may itself fail.
using RecordFailure = std::function<QCoro::Task<void>(const Failure&)>;

// The last step of an operation. When it failed, `record` writes the failure into the owner;
// then `settle` clears the busy flag and notifies, whatever `record` did; a failure raised by
// `record` reaches the caller only after that, so the screens never keep a busy or signed-in
// look the owner has already left. Nothing happens once the owner is gone.
template <typename Owner>
QCoro::Task<void> finish(OwnerGuard<Owner> guard, Failure failure, RecordFailure record,
                         std::function<void()> settle) {
    if (failure.ownerGone || !guard.alive()) {
        co_return;
    }
    std::exception_ptr recordingFailure;
    if (failure) {
        try {
            auto pending = record(failure);
            co_await std::move(pending);
        } catch (...) {
            recordingFailure = std::current_exception();
        }
        if (!guard.alive()) {
            co_return;
        }
    }
    settle();
    if (recordingFailure) {
        std::rethrow_exception(recordingFailure);
    }
}

// A RecordFailure for owners whose recording does not wait.
inline RecordFailure recordAtOnce(std::function<void(const Failure&)> record) {
    return [record = std::move(record)](const Failure& failure) -> QCoro::Task<void> {
        record(failure);
        co_return;
    };
}

}  // namespace quorvane::core::async
