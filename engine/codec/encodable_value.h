#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quorvane::codec {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
// Ordered by key, so map entries are always written in ascending key order.
using EncodableMap = std::map<EncodableValue, EncodableValue>;
using ByteList = std::vector<std::uint8_t>;

using EncodableVariant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double,
                                      std::string, ByteList, EncodableList, EncodableMap>;

// A value that can cross the tunnel channel; the default value is null. The variant is held,
// not inherited, so the standard library's variant comparisons never meet the recursive types.
class EncodableValue {
public:
    EncodableValue() = default;
    EncodableValue(std::monostate) {}
    EncodableValue(bool v) : value_(v) {}
    EncodableValue(std::int32_t v) : value_(v) {}
    EncodableValue(std::int64_t v) : value_(v) {}
    EncodableValue(double v) : value_(v) {}
    EncodableValue(std::string v) : value_(std::move(v)) {}
    EncodableValue(const char* v) : value_(std::string(v)) {}
    EncodableValue(ByteList v) : value_(std::move(v)) {}
    EncodableValue(EncodableList v) : value_(std::move(v)) {}
    EncodableValue(EncodableMap v) : value_(std::move(v)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(value_); }
    std::size_t index() const { return value_.index(); }

    template <typename T>
    const T* getIf() const {
        return std::get_if<T>(&value_);
    }
    template <typename T>
    T* getIf() {
        return std::get_if<T>(&value_);
    }

    // Either integer width; the codec writes whichever fits, so readers should not care.
    std::optional<std::int64_t> integer() const {
        if (const auto* v = getIf<std::int32_t>()) {
            return *v;
        }
        if (const auto* v = getIf<std::int64_t>()) {
            return *v;
        }
        return std::nullopt;
    }
    // Any integer or double, as a double.
    std::optional<double> number() const {
        if (const auto* v = getIf<double>()) {
            return *v;
        }
        if (auto i = integer()) {
            return static_cast<double>(*i);
        }
        return std::nullopt;
    }
    const std::string* string() const { return getIf<std::string>(); }
    const EncodableMap* map() const { return getIf<EncodableMap>(); }
    const EncodableList* list() const { return getIf<EncodableList>(); }

    const EncodableVariant& variant() const { return value_; }
    EncodableVariant& variant() { return value_; }

    friend bool operator<(const EncodableValue& a, const EncodableValue& b);
    friend bool operator==(const EncodableValue& a, const EncodableValue& b) {
        return !(a < b) && !(b < a);
    }

private:
    EncodableVariant value_;
};

// Ordering by kind first, then by content.
inline bool operator<(const EncodableValue& a, const EncodableValue& b) {
    if (a.index() != b.index()) {
        return a.index() < b.index();
    }
    return std::visit(
        [&b](const auto& left) -> bool {
            using T = std::decay_t<decltype(left)>;
            const T& right = *b.getIf<T>();
            if constexpr (std::is_same_v<T, std::monostate>) {
                return false;
            } else if constexpr (std::is_same_v<T, double>) {
                // A strict weak order even with NaN (after every number, equal to itself), so
                // NaN keys from a hostile buffer cannot break the map's ordering.
                const bool leftNan = std::isnan(left);
                const bool rightNan = std::isnan(right);
                if (leftNan || rightNan) {
                    return !leftNan && rightNan;
                }
                return left < right;
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                return std::lexicographical_compare(left.begin(), left.end(), right.begin(),
                                                    right.end(), [](const auto& x, const auto& y) {
                                                        if (x.first < y.first)
                                                            return true;
                                                        if (y.first < x.first)
                                                            return false;
                                                        return x.second < y.second;
                                                    });
            } else {
                return left < right;
            }
        },
        a.variant());
}

}  // namespace quorvane::codec
