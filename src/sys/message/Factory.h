#pragma once
// Objects chosen at run time by a short text: a keyed registry of creators,
// each making one new object of its class per call. Products are counted
// pointers to an interface; neither factory nor creator keeps track of them.
//
// No locks: all registrations happen at start-up before the threads that ask
// for objects run; lookups only read the map, and each call builds a fresh
// object.

#include "sys/smartptr/RefCounter.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace wyv {

// h = 5h + c over the key's bytes up to its NUL, each byte taken as signed.
struct TString_hashCode {
    size_t operator()(const std::string& key) const
    {
        uint32_t h = 0;
        for (const char c : key) {
            if (c == '\0')
                break;
            h = 5 * h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        }
        return h;
    }
};

// Same length and bytes: keys are case-sensitive.
struct TString_comparer {
    bool operator()(const std::string& a, const std::string& b) const { return a == b; }
};

// Product is always an LSmartPointer to an interface class.
template <typename Product>
class IBaseCreator : public virtual CRefCounter {
public:
    virtual Product create() const = 0;
};

// Makes a Concrete with the given constructor arguments (none, as a rule).
template <typename Product, typename Concrete, auto... Args>
class LStandardCreator : public IBaseCreator<Product> {
public:
    Product create() const override { return Product(new Concrete(Args...)); }
};

template <typename Product, typename CreatorPtr = LSmartPointer<IBaseCreator<Product>>, typename Key = std::string,
          typename Hash = TString_hashCode, typename Equal = TString_comparer>
class LFactory {
public:
    virtual ~LFactory() = default; // releases every creator

    // True when this creator is now filed under the key. Without replace, a
    // key already filed keeps its first creator and the answer is false.
    bool registerCreator(Key key, CreatorPtr creator, bool replace = false)
    {
        auto [it, inserted] = m_creators.emplace(key, creator);
        if (inserted || !replace)
            return inserted;
        m_creators.erase(it);
        return m_creators.emplace(std::move(key), std::move(creator)).second;
    }

    bool hasCreator(const Key& key) const { return m_creators.find(key) != m_creators.end(); }

    // A new object of the key's creator, or an empty pointer for an unknown
    // key (nothing is logged; the caller decides).
    virtual Product create(Key key)
    {
        auto it = m_creators.find(key);
        return it == m_creators.end() ? Product() : it->second->create();
    }

private:
    std::unordered_map<Key, CreatorPtr, Hash, Equal> m_creators;
};

} // namespace wyv
