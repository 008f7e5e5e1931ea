/*
 * Turns a command's arguments into a checked set of named values and flags, which the command then
 * queries by name. Parsing knows the names a command accepts but not their meaning, so required
 * values and number ranges are checked when they are read. Mistakes in either phase are thrown as
 * UsageError.
 */
#include "cli/cli_options.h"

#include <charconv>

namespace quorvane::account_service {

Options Options::parse(const std::vector<std::string>& args, const std::set<std::string>& valued,
                       const std::set<std::string>& flags) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) != 0) {
            throw UsageError("unexpected argument '" + arg + "'");
        }
        std::string name = arg.substr(2);
        std::optional<std::string> inlineValue;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (valued.count(name) > 0) {
            // Without "=", the next argument is consumed as the value whatever it looks like, even
            // if it starts with "--". The ++i keeps the loop from reading it again as an option.
            if (!inlineValue) {
                if (i + 1 >= args.size()) {
                    throw UsageError("--" + name + " needs a value");
                }
                inlineValue = args[++i];
            }
            if (options._values.count(name) > 0) {
                throw UsageError("--" + name + " is given twice");
            }
            // "--name=" stores an empty string, which counts as given: value() then returns empty
            // text, not nullopt.
            options._values[name] = *inlineValue;
        } else if (flags.count(name) > 0 && !inlineValue) {
            // A flag written with a value, such as "--popup=1", falls through to the error below.
            // Repeating a flag is harmless, unlike repeating a value.
            options._flags.insert(name);
        } else {
            throw UsageError("unknown option --" + name);
        }
    }
    return options;
}

std::optional<std::string> Options::value(const std::string& name) const {
    const auto it = _values.find(name);
    if (it == _values.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::string Options::required(const std::string& name) const {
    auto text = value(name);
    if (!text) {
        throw UsageError("--" + name + " is required");
    }
    return *text;
}

long long Options::number(const std::string& name, long long fallback, long long min,
                          long long max) const {
    const auto text = value(name);
    if (!text) {
        return fallback;
    }
    long long parsed = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), parsed);
    // Comparing end with the end of the text rejects trailing characters: "30d" parses as 30 but
    // stops at the "d". Empty text and numbers too large for long long are caught through ec.
    if (ec != std::errc() || end != text->data() + text->size() || parsed < min || parsed > max) {
        throw UsageError("--" + name + " must be a whole number from " + std::to_string(min) +
                         " to " + std::to_string(max));
    }
    return parsed;
}

}  // namespace quorvane::account_service
