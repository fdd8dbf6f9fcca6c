// Conversions between the platform's CoreFoundation values and the host's
// own strings and JSON, and a holder that releases a CF object on scope exit.
#ifndef HOST_CFCONVERSIONS_H
#define HOST_CFCONVERSIONS_H

#include <CoreFoundation/CoreFoundation.h>
#include <nlohmann/json.hpp>

#include <string>

// Owns one reference to a CF object and releases it when it goes away.
template <typename T> class ScopedCF
{
  public:
    explicit ScopedCF(T object = nullptr) : object_(object) {}
    ~ScopedCF()
    {
        Reset();
    }
    ScopedCF(const ScopedCF&) = delete;
    ScopedCF& operator=(const ScopedCF&) = delete;

    // The held object (still owned here), or null.
    T Get() const
    {
        return object_;
    }
    // Releases the held object, if any, and holds object instead.
    void Reset(T object = nullptr)
    {
        if (object_ != nullptr)
            CFRelease(object_);
        object_ = object;
    }
    // Hands the object over to the caller, who then owns it.
    T Take()
    {
        T object = object_;
        object_ = nullptr;
        return object;
    }

  private:
    T object_;
};

// The UTF-8 text of a CF string; "" for null or a non-string.
std::string StringFromCF(CFTypeRef value);

// A new CF string holding the UTF-8 text, or null when the bytes are not UTF-8.
CFStringRef CreateCFString(const std::string& text);

// A JSON rendering of a property-list value: strings, numbers, booleans,
// arrays and dictionaries as themselves; data and dates as descriptive text.
nlohmann::json JsonFromPropertyList(CFTypeRef value);

// The four characters of a four-character code, e.g. "pde ".
std::string FourCharCodeText(UInt32 code);

#endif
