/*
 * Hashes and checks passwords with libsodium and limits how many callers do such work at once.
 * HashGate counts running and waiting callers under one mutex. A Slot takes a place when
 * constructed and returns it when destroyed, so the place comes back even if the work throws.
 */
#include "support/passwords.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "support/api_error.h"
#include "support/random.h"

namespace quorvane::account_service {

namespace {

unsigned long long opsLimit(PasswordCost cost) {
    return cost == PasswordCost::Interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE
                                             : crypto_pwhash_OPSLIMIT_MIN;
}

std::size_t memLimit(PasswordCost cost) {
    return cost == PasswordCost::Interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE
                                             : crypto_pwhash_MEMLIMIT_MIN;
}

}  // namespace

std::string hashPassword(std::string_view password, PasswordCost cost) {
    initCrypto();
    std::array<char, crypto_pwhash_STRBYTES> out{};
    if (crypto_pwhash_str(out.data(), password.data(), password.size(), opsLimit(cost),
                          memLimit(cost)) != 0) {
        throw std::runtime_error("password hashing ran out of memory");
    }
    return std::string(out.data());
}

bool verifyPassword(const std::string& hash, std::string_view password) {
    initCrypto();
    // The hash text carries its own salt and cost, so no PasswordCost is needed here.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void burnPasswordCheck(std::string_view password, PasswordCost cost) {
    (void)hashPassword(password, cost);
}

// At least one slot is kept, since with none a queued caller would wait forever.
HashGate::HashGate(int slots, int queue) : _slots(std::max(1, slots)), _queue(std::max(0, queue)) {}

void HashGate::setHooks(std::function<void()> entered, std::function<void()> left) {
    std::lock_guard lock(_mutex);
    _entered = std::move(entered);
    _left = std::move(left);
}

int HashGate::waiting() const {
    std::lock_guard lock(_mutex);
    return _waiting;
}

HashGate::Slot::Slot(HashGate& gate) : _gate(gate) {
    std::function<void()> entered;
    {
        std::unique_lock lock(gate._mutex);
        if (gate._running >= gate._slots) {
            // With 2 slots and a queue of 1, the third caller waits and a fourth is refused.
            if (gate._waiting >= gate._queue) {
                throw ApiError(503, "服务器繁忙，请稍后重试。");
            }
            ++gate._waiting;
            gate._free.wait(lock, [&gate] { return gate._running < gate._slots; });
            --gate._waiting;
        }
        ++gate._running;
        // Copied under the lock but called after it, so a hook may call waiting() without
        // deadlock.
        entered = gate._entered;
    }
    if (entered) {
        entered();
    }
}

HashGate::Slot::~Slot() {
    std::function<void()> left;
    {
        std::lock_guard lock(_gate._mutex);
        left = _gate._left;
    }
    if (left) {
        left();
    }
    {
        // Given back only after the hook returns, so the hook still runs inside the slot.
        std::lock_guard lock(_gate._mutex);
        --_gate._running;
    }
    _gate._free.notify_one();
}

}  // namespace quorvane::account_service
