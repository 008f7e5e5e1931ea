#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::account_service {

// A mistake on the command line; the message says what to change.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "--name value", "--name=value" and bare "--flag" options; anything unknown is an error.
class Options {
public:
    static Options parse(const std::vector<std::string>& args, const std::set<std::string>& valued,
                         const std::set<std::string>& flags);

    std::optional<std::string> value(const std::string& name) const;
    std::string required(const std::string& name) const;
    const std::map<std::string, std::string>& values() const { return _values; }
    bool flag(const std::string& name) const { return _flags.count(name) > 0; }
    // A whole number within bounds, or the fallback when the option is absent.
    long long number(const std::string& name, long long fallback, long long min,
                     long long max) const;

private:
    std::map<std::string, std::string> _values;
    std::set<std::string> _flags;
};

}  // namespace quorvane::account_service
