#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quorvane::codec {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using ByteList = std::vector<std::uint8_t>;

// A map that keeps its entries in insertion order, so a message goes out with its keys in the
// order its author wrote them and a decoded message keeps the order it arrived in. Keys are
// unique: inserting a key that is already there leaves the entry where it is, as std::map does.
// Lookups scan the entries; channel messages hold a dozen keys, and the decoder checks a
// received map for repeated keys by sorting, so a hostile buffer costs n log n, not n squared.
// Two maps are equal when they hold the same entries, whatever their order.
class EncodableMap {
public:
    using key_type = EncodableValue;
    using mapped_type = EncodableValue;
    using value_type = std::pair<const EncodableValue, EncodableValue>;
    using Entries = std::vector<value_type>;
    using iterator = Entries::iterator;
    using const_iterator = Entries::const_iterator;
    using size_type = std::size_t;

    EncodableMap() = default;
    EncodableMap(std::initializer_list<value_type> entries);
    EncodableMap(const EncodableMap&) = default;
    EncodableMap(EncodableMap&&) noexcept = default;
    // The keys are const, so assignment rebuilds the entries instead of assigning them.
    EncodableMap& operator=(const EncodableMap& other);
    EncodableMap& operator=(EncodableMap&& other) noexcept;
    ~EncodableMap() = default;

    // The entries in the given order, or nothing when a key repeats.
    static std::optional<EncodableMap> fromEntries(Entries entries);

    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;

    size_type size() const;
    bool empty() const;
    void clear();

    iterator find(const EncodableValue& key);
    const_iterator find(const EncodableValue& key) const;
    size_type count(const EncodableValue& key) const;
    bool contains(const EncodableValue& key) const;
    EncodableValue& at(const EncodableValue& key);
    const EncodableValue& at(const EncodableValue& key) const;
    // Appends a null entry for a new key.
    EncodableValue& operator[](const EncodableValue& key);

    template <typename K, typename V>
    std::pair<iterator, bool> emplace(K&& key, V&& value);
    std::pair<iterator, bool> insert(value_type entry);
    // The standard library's name, so code written against std::map keeps working.
    template <typename V>
    std::pair<iterator, bool> insert_or_assign(const EncodableValue& key, V&& value);
    // Removes the key's entry, keeping the others in order; returns how many went (0 or 1).
    size_type erase(const EncodableValue& key);

    // Compared by their entries sorted by key, so neither depends on insertion order.
    friend bool operator==(const EncodableMap& a, const EncodableMap& b);
    static bool less(const EncodableMap& a, const EncodableMap& b);

private:
    std::vector<const value_type*> sortedEntries() const;

    Entries _entries;
};

using EncodableVariant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double,
                                      std::string, ByteList, EncodableList, EncodableMap>;

// A value that can cross the tunnel channel; the default value is null. The variant is held,
// not inherited, so the standard library's variant comparisons never meet the recursive types.
class EncodableValue {
public:
    EncodableValue() = default;
    EncodableValue(std::monostate) {}
    EncodableValue(bool v) : _value(v) {}
    EncodableValue(std::int32_t v) : _value(v) {}
    EncodableValue(std::int64_t v) : _value(v) {}
    EncodableValue(double v) : _value(v) {}
    EncodableValue(std::string v) : _value(std::move(v)) {}
    EncodableValue(const char* v) : _value(std::string(v)) {}
    EncodableValue(ByteList v) : _value(std::move(v)) {}
    EncodableValue(EncodableList v) : _value(std::move(v)) {}
    EncodableValue(EncodableMap v) : _value(std::move(v)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(_value); }
    std::size_t index() const { return _value.index(); }

    template <typename T>
    const T* getIf() const {
        return std::get_if<T>(&_value);
    }
    template <typename T>
    T* getIf() {
        return std::get_if<T>(&_value);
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

    const EncodableVariant& variant() const { return _value; }
    EncodableVariant& variant() { return _value; }

    friend bool operator<(const EncodableValue& a, const EncodableValue& b);
    friend bool operator==(const EncodableValue& a, const EncodableValue& b) {
        return !(a < b) && !(b < a);
    }

private:
    EncodableVariant _value;
};

// Ordering by kind first, then by content; maps compare by their entries sorted by key, so the
// order agrees with map equality.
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
                // NaN keys from a hostile buffer cannot break the ordering.
                const bool leftNan = std::isnan(left);
                const bool rightNan = std::isnan(right);
                if (leftNan || rightNan) {
                    return !leftNan && rightNan;
                }
                return left < right;
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                return EncodableMap::less(left, right);
            } else {
                return left < right;
            }
        },
        a.variant());
}

// --- EncodableMap, defined here because its entries need the complete value type -------------

// Clang instantiates the entry type for any use of the list, so even these short members wait
// until the value type is complete.
inline EncodableMap::iterator EncodableMap::begin() {
    return _entries.begin();
}
inline EncodableMap::iterator EncodableMap::end() {
    return _entries.end();
}
inline EncodableMap::const_iterator EncodableMap::begin() const {
    return _entries.begin();
}
inline EncodableMap::const_iterator EncodableMap::end() const {
    return _entries.end();
}
inline EncodableMap::size_type EncodableMap::size() const {
    return _entries.size();
}
inline bool EncodableMap::empty() const {
    return _entries.empty();
}
inline void EncodableMap::clear() {
    _entries.clear();
}

inline EncodableMap::EncodableMap(std::initializer_list<value_type> entries) {
    _entries.reserve(entries.size());
    for (const auto& entry : entries) {
        insert(entry);
    }
}

inline EncodableMap& EncodableMap::operator=(const EncodableMap& other) {
    if (this != &other) {
        Entries copy(other._entries);
        _entries.swap(copy);
    }
    return *this;
}

inline EncodableMap& EncodableMap::operator=(EncodableMap&& other) noexcept {
    Entries taken(std::move(other._entries));
    _entries.swap(taken);
    return *this;
}

inline std::vector<const EncodableMap::value_type*> EncodableMap::sortedEntries() const {
    std::vector<const value_type*> sorted;
    sorted.reserve(_entries.size());
    for (const auto& entry : _entries) {
        sorted.push_back(&entry);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const value_type* x, const value_type* y) { return x->first < y->first; });
    return sorted;
}

inline std::optional<EncodableMap> EncodableMap::fromEntries(Entries entries) {
    EncodableMap map;
    map._entries = std::move(entries);
    const auto sorted = map.sortedEntries();
    const auto repeated = std::adjacent_find(
        sorted.begin(), sorted.end(),
        [](const value_type* x, const value_type* y) { return x->first == y->first; });
    if (repeated != sorted.end()) {
        return std::nullopt;
    }
    return map;
}

inline EncodableMap::iterator EncodableMap::find(const EncodableValue& key) {
    return std::find_if(_entries.begin(), _entries.end(),
                        [&key](const value_type& entry) { return entry.first == key; });
}

inline EncodableMap::const_iterator EncodableMap::find(const EncodableValue& key) const {
    return std::find_if(_entries.begin(), _entries.end(),
                        [&key](const value_type& entry) { return entry.first == key; });
}

inline bool EncodableMap::contains(const EncodableValue& key) const {
    return find(key) != end();
}

inline EncodableMap::size_type EncodableMap::count(const EncodableValue& key) const {
    return contains(key) ? 1 : 0;
}

inline EncodableValue& EncodableMap::at(const EncodableValue& key) {
    const auto it = find(key);
    if (it == end()) {
        throw std::out_of_range("EncodableMap::at: no such key");
    }
    return it->second;
}

inline const EncodableValue& EncodableMap::at(const EncodableValue& key) const {
    const auto it = find(key);
    if (it == end()) {
        throw std::out_of_range("EncodableMap::at: no such key");
    }
    return it->second;
}

inline EncodableValue& EncodableMap::operator[](const EncodableValue& key) {
    return emplace(key, EncodableValue()).first->second;
}

template <typename K, typename V>
std::pair<EncodableMap::iterator, bool> EncodableMap::emplace(K&& key, V&& value) {
    EncodableValue wanted(std::forward<K>(key));
    const auto it = find(wanted);
    if (it != end()) {
        return {it, false};
    }
    _entries.emplace_back(std::move(wanted), EncodableValue(std::forward<V>(value)));
    return {std::prev(_entries.end()), true};
}

inline std::pair<EncodableMap::iterator, bool> EncodableMap::insert(value_type entry) {
    return emplace(entry.first, std::move(entry.second));
}

template <typename V>
std::pair<EncodableMap::iterator, bool> EncodableMap::insert_or_assign(const EncodableValue& key,
                                                                       V&& value) {
    const auto it = find(key);
    if (it != end()) {
        it->second = std::forward<V>(value);
        return {it, false};
    }
    return emplace(key, std::forward<V>(value));
}

inline EncodableMap::size_type EncodableMap::erase(const EncodableValue& key) {
    if (!contains(key)) {
        return 0;
    }
    // The const keys rule out erasing in place; the survivors move to a fresh list in order.
    Entries kept;
    kept.reserve(_entries.size() - 1);
    for (auto& entry : _entries) {
        if (!(entry.first == key)) {
            kept.emplace_back(entry.first, std::move(entry.second));
        }
    }
    _entries.swap(kept);
    return 1;
}

inline bool EncodableMap::less(const EncodableMap& a, const EncodableMap& b) {
    const auto left = a.sortedEntries();
    const auto right = b.sortedEntries();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                        [](const value_type* x, const value_type* y) {
                                            if (x->first < y->first) {
                                                return true;
                                            }
                                            if (y->first < x->first) {
                                                return false;
                                            }
                                            return x->second < y->second;
                                        });
}

inline bool operator==(const EncodableMap& a, const EncodableMap& b) {
    if (a.size() != b.size()) {
        return false;
    }
    const auto left = a.sortedEntries();
    const auto right = b.sortedEntries();
    return std::equal(left.begin(), left.end(), right.begin(),
                      [](const EncodableMap::value_type* x, const EncodableMap::value_type* y) {
                          return x->first == y->first && x->second == y->second;
                      });
}

}  // namespace quorvane::codec
