/* Dictionaries: key-value pairs kept in insertion order, with key and value
 * callbacks or plain pointers.  Lookups go through a hash index over the
 * entries (by key hash, and by the stored key's address), so finding a key
 * costs the same however many entries there are. */
#include "CoreFoundation/CFPrivate.h"

#include <unordered_map>

/* Retain callback for object keys and values. */
static const void* typeRetain(CFAllocatorRef, const void* value)
{
    return CFRetain(value);
}

/* Release callback for object keys and values. */
static void typeRelease(CFAllocatorRef, const void* value)
{
    CFRelease(value);
}

/* Description callback for object keys and values. */
static CFStringRef typeDescription(const void* value)
{
    return cfStringCreateUTF8(cfDescribe(value));
}

/* Equality callback for object keys and values. */
static Boolean typeEqual(const void* a, const void* b)
{
    return CFEqual(a, b);
}

/* Hash callback for object keys. */
static CFHashCode typeHash(const void* value)
{
    return CFHash(value);
}

/* Key retain callback that stores an immutable copy of a string key. */
static const void* copyStringRetain(CFAllocatorRef alloc, const void* value)
{
    if (CFGetTypeID(value) == CFStringGetTypeID())
        return CFStringCreateCopy(alloc, (CFStringRef)value);
    return CFRetain(value);
}

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0,         typeRetain, typeRelease, typeDescription,
                                                                typeEqual, typeHash};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {
    0, copyStringRetain, typeRelease, typeDescription, typeEqual, typeHash};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, typeRetain, typeRelease, typeDescription,
                                                                    typeEqual};

/* Type ID of dictionaries, registered on first use. */
CFTypeID CFDictionaryGetTypeID(void)
{
    static const CFTypeID id = cfRegisterType("CFDictionary");
    return id;
}

struct DictionaryEntry {
    const void* key;
    const void* value;
    CFHashCode keyHash;
};

struct __CFDictionary final : CFObject {
    __CFDictionary(const CFDictionaryKeyCallBacks* kcb, const CFDictionaryValueCallBacks* vcb, bool mutableDict)
        : CFObject(CFDictionaryGetTypeID()), keyCallBacks(), valueCallBacks(), isMutable(mutableDict)
    {
        if (kcb)
            keyCallBacks = *kcb;
        if (vcb)
            valueCallBacks = *vcb;
    }

    /* Releases every key and value through the callbacks. */
    ~__CFDictionary() override
    {
        for (const DictionaryEntry& e : entries)
            releaseEntry(e);
    }

    /* Hash of a key: the hash callback, else its address. */
    CFHashCode hashKey(const void* key) const
    {
        return keyCallBacks.hash ? keyCallBacks.hash(key) : (CFHashCode)(uintptr_t)key;
    }

    /* Index of the first entry whose key is key itself or has its hash and
     * is equal to it by the equality callback, or -1. */
    long find(const void* key) const
    {
        long best = -1;
        auto same = byAddress.find(key);
        if (same != byAddress.end())
            best = (long)same->second;
        CFHashCode h = hashKey(key);
        auto range = byHash.equal_range(h);
        for (auto it = range.first; it != range.second; ++it) {
            long i = (long)it->second;
            if (best >= 0 && i >= best)
                continue;
            const DictionaryEntry& e = entries[(size_t)i];
            if (e.key == key || (keyCallBacks.equal && keyCallBacks.equal(e.key, key)))
                best = i;
        }
        return best;
    }

    /* Enters entry i into the hash index; throws std::bad_alloc, the index
     * then as it was, when memory runs out. */
    void indexEntry(size_t i)
    {
        auto hashed = byHash.emplace(entries[i].keyHash, i);
        try {
            byAddress.emplace(entries[i].key, i);
        } catch (...) {
            byHash.erase(hashed);
            throw;
        }
    }

    /* Rebuilds the hash index after entries moved. */
    void reindex()
    {
        byHash.clear();
        byAddress.clear();
        for (size_t i = 0; i < entries.size(); ++i)
            indexEntry(i);
    }

    /* Takes the places of entry i out of one of the index's maps and moves
     * the places of the entries after it down one. */
    template <typename Index> static void dropFromIndex(Index& index, size_t i)
    {
        for (auto it = index.begin(); it != index.end();) {
            if (it->second == i) {
                it = index.erase(it);
                continue;
            }
            if (it->second > i)
                --it->second;
            ++it;
        }
    }

    /* Takes entry i out of the entries and of the index, which is renumbered
     * in place (the entries after it move down one) rather than rebuilt: a
     * run of removals stays free of the index's allocations. */
    void removeEntry(size_t i)
    {
        const void* key = entries[i].key;
        entries.erase(entries.begin() + (long)i);
        dropFromIndex(byHash, i);
        dropFromIndex(byAddress, i);
        /* The first other entry holding the same key object is found by its address. */
        if (byAddress.find(key) == byAddress.end()) {
            for (size_t j = 0; j < entries.size(); ++j) {
                if (entries[j].key == key) {
                    byAddress.emplace(key, j);
                    break;
                }
            }
        }
    }

    /* Drops the references an entry holds. */
    void releaseEntry(const DictionaryEntry& e) const
    {
        if (keyCallBacks.release)
            keyCallBacks.release(nullptr, e.key);
        if (valueCallBacks.release)
            valueCallBacks.release(nullptr, e.value);
    }

    /* Takes a reference on value as the value callbacks say. */
    const void* retainValue(const void* v) const
    {
        return valueCallBacks.retain ? valueCallBacks.retain(nullptr, v) : v;
    }

    /* Adds a new entry (key not present); false, the dictionary as it was,
     * when the key's copy or memory for the entry cannot be had. */
    bool add(const void* key, const void* value)
    {
        const void* k = keyCallBacks.retain ? keyCallBacks.retain(nullptr, key) : key;
        if (k == nullptr && key != nullptr)
            return false; /* the key copy could not be made */
        DictionaryEntry entry{k, retainValue(value), hashKey(key)};
        try {
            entries.push_back(entry);
        } catch (...) {
            releaseEntry(entry);
            return false;
        }
        try {
            indexEntry(entries.size() - 1);
        } catch (...) {
            entries.pop_back();
            releaseEntry(entry);
            return false;
        }
        return true;
    }

    /* Replaces the value of entry i, releasing the old one after retaining the new. */
    void replace(size_t i, const void* value)
    {
        const void* v = retainValue(value);
        const void* old = entries[i].value;
        entries[i].value = v;
        if (valueCallBacks.release)
            valueCallBacks.release(nullptr, old);
    }

    /* Dictionaries are equal when they have the same keys with equal values. */
    bool equals(const CFObject* other) const override
    {
        const __CFDictionary* o = static_cast<const __CFDictionary*>(other);
        if (o->entries.size() != entries.size())
            return false;
        for (const DictionaryEntry& e : entries) {
            long j = o->find(e.key);
            if (j < 0)
                return false;
            const void* ov = o->entries[(size_t)j].value;
            if (ov == e.value)
                continue;
            if (!valueCallBacks.equal || !valueCallBacks.equal(e.value, ov))
                return false;
        }
        return true;
    }

    /* Hash of the count, consistent with equals(). */
    CFHashCode hash() const override
    {
        return (CFHashCode)entries.size();
    }

    /* "{ key = value; ... }" when keys and values are objects. */
    std::string describe() const override
    {
        if (keyCallBacks.retain == nullptr || valueCallBacks.retain == nullptr)
            return CFObject::describe();
        std::string out = "{";
        for (const DictionaryEntry& e : entries)
            out += " " + cfDescribe(e.key) + " = " + cfDescribe(e.value) + ";";
        out += entries.empty() ? "}" : " }";
        return out;
    }

    CFDictionaryKeyCallBacks keyCallBacks;
    CFDictionaryValueCallBacks valueCallBacks;
    bool isMutable;
    std::vector<DictionaryEntry> entries;
    /* Positions in entries by key hash, and by stored key address (a key
     * object may change its value, and so its hash, after it was added). */
    std::unordered_multimap<CFHashCode, size_t> byHash;
    std::unordered_map<const void*, size_t> byAddress;
};

/* The dictionary behind ref, or NULL. */
static __CFDictionary* asDictionary(CFTypeRef ref)
{
    return cfCast<__CFDictionary>(ref, CFDictionaryGetTypeID());
}

/* The dictionary behind ref when it is mutable, else NULL. */
static __CFDictionary* asMutableDictionary(CFTypeRef ref)
{
    __CFDictionary* d = asDictionary(ref);
    return (d && d->isMutable) ? d : nullptr;
}

/* New immutable dictionary; a repeated key keeps its last value. NULL for bad arguments. */
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef alloc, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks)
{
    (void)alloc;
    if (numValues < 0 || (numValues > 0 && (keys == nullptr || values == nullptr)))
        return nullptr;
    __CFDictionary* d = cfNew<__CFDictionary>(keyCallBacks, valueCallBacks, false);
    if (d == nullptr)
        return nullptr;
    for (CFIndex i = 0; i < numValues; ++i) {
        long j = d->find(keys[i]);
        if (j >= 0) {
            d->replace((size_t)j, values[i]);
        } else if (!d->add(keys[i], values[i])) {
            CFRelease(d);
            return nullptr;
        }
    }
    return d;
}

/* New empty mutable dictionary. */
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks)
{
    (void)alloc;
    if (capacity < 0)
        return nullptr;
    return cfNew<__CFDictionary>(keyCallBacks, valueCallBacks, true);
}

/* New mutable dictionary with the entries and callbacks of theDict. */
CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef alloc, CFIndex capacity, CFDictionaryRef theDict)
{
    (void)alloc;
    __CFDictionary* src = asDictionary(theDict);
    if (src == nullptr || capacity < 0)
        return nullptr;
    __CFDictionary* d = cfNew<__CFDictionary>(&src->keyCallBacks, &src->valueCallBacks, true);
    if (d == nullptr)
        return nullptr;
    for (const DictionaryEntry& e : src->entries) {
        if (!d->add(e.key, e.value)) {
            CFRelease(d);
            return nullptr;
        }
    }
    return d;
}

/* Number of entries; 0 for a non-dictionary. */
CFIndex CFDictionaryGetCount(CFDictionaryRef theDict)
{
    __CFDictionary* d = asDictionary(theDict);
    return d ? (CFIndex)d->entries.size() : 0;
}

/* Value for key (borrowed), or NULL. */
const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key)
{
    __CFDictionary* d = asDictionary(theDict);
    if (d == nullptr)
        return nullptr;
    long i = d->find(key);
    return i >= 0 ? d->entries[(size_t)i].value : nullptr;
}

/* True and *value set when key is present; *value NULL otherwise. */
Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void* key, const void** value)
{
    if (value)
        *value = nullptr;
    __CFDictionary* d = asDictionary(theDict);
    if (d == nullptr)
        return false;
    long i = d->find(key);
    if (i < 0)
        return false;
    if (value)
        *value = d->entries[(size_t)i].value;
    return true;
}

/* True when key is present. */
Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key)
{
    __CFDictionary* d = asDictionary(theDict);
    return d && d->find(key) >= 0;
}

/* Fills keys and values (either may be NULL) in insertion order. */
void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys, const void** values)
{
    __CFDictionary* d = asDictionary(theDict);
    if (d == nullptr)
        return;
    for (size_t i = 0; i < d->entries.size(); ++i) {
        if (keys)
            keys[i] = d->entries[i].key;
        if (values)
            values[i] = d->entries[i].value;
    }
}

/* Calls applier for each entry in insertion order (on a snapshot, so the applier may not disturb the walk). */
void CFDictionaryApplyFunction(CFDictionaryRef theDict, CFDictionaryApplierFunction applier, void* context)
{
    __CFDictionary* d = asDictionary(theDict);
    if (d == nullptr || applier == nullptr)
        return;
    std::vector<DictionaryEntry> snapshot = d->entries;
    for (const DictionaryEntry& e : snapshot)
        applier(e.key, e.value, context);
}

/* Sets key to value, replacing (and releasing) an earlier value; a new key
 * for which no memory can be had is not added. */
void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value)
{
    __CFDictionary* d = asMutableDictionary(theDict);
    if (d == nullptr)
        return;
    long i = d->find(key);
    if (i >= 0)
        d->replace((size_t)i, value);
    else
        d->add(key, value);
}

/* Adds key with value unless key is already present (or no memory can be
 * had for it). */
void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void* key, const void* value)
{
    __CFDictionary* d = asMutableDictionary(theDict);
    if (d == nullptr || d->find(key) >= 0)
        return;
    d->add(key, value);
}

/* Removes the entry for key, if any. */
void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void* key)
{
    __CFDictionary* d = asMutableDictionary(theDict);
    if (d == nullptr)
        return;
    long i = d->find(key);
    if (i < 0)
        return;
    DictionaryEntry e = d->entries[(size_t)i];
    d->removeEntry((size_t)i);
    d->releaseEntry(e);
}

/* Removes every entry. */
void CFDictionaryRemoveAllValues(CFMutableDictionaryRef theDict)
{
    __CFDictionary* d = asMutableDictionary(theDict);
    if (d == nullptr)
        return;
    std::vector<DictionaryEntry> old;
    old.swap(d->entries);
    d->reindex();
    for (const DictionaryEntry& e : old)
        d->releaseEntry(e);
}
