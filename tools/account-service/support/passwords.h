#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

// Salted password hashes.
namespace quorvane::account_service {

// Cost of the salted password hash. Interactive is what a real service uses; minimum exists so
// tests that create many accounts stay fast.
enum class PasswordCost { Interactive, Minimum };

std::string hashPassword(std::string_view password, PasswordCost cost);
bool verifyPassword(const std::string& hash, std::string_view password);
// Spends the same effort as a real verification, so a missing account takes as long to refuse as
// a wrong password.
void burnPasswordCheck(std::string_view password, PasswordCost cost);

// Bounds the password hashes that run at once: each takes tens of megabytes at the interactive
// cost, so a burst of logins must queue rather than take the memory of all of them together.
// A short line waits for a slot; past it, work is refused with ApiError 503.
class HashGate {
public:
    HashGate(int slots, int queue);

    // Runs `work` in a slot, waiting in line first when every slot is taken.
    template <class Work>
    auto run(Work&& work) -> decltype(work()) {
        Slot slot(*this);
        return work();
    }

    // A seam for tests: called in the slot just before and just after the work.
    void setHooks(std::function<void()> entered, std::function<void()> left);
    int waiting() const;

private:
    class Slot {
    public:
        explicit Slot(HashGate& gate);
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

    private:
        HashGate& _gate;
    };

    const int _slots;
    const int _queue;
    mutable std::mutex _mutex;
    std::condition_variable _free;
    int _running = 0;
    int _waiting = 0;
    std::function<void()> _entered;
    std::function<void()> _left;
};

}  // namespace quorvane::account_service
