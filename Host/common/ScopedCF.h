// A holder that releases a CF object on scope exit, for the host and for the
// tests that handle CF objects of their own.
#ifndef HOST_SCOPEDCF_H
#define HOST_SCOPEDCF_H

#include <CoreFoundation/CoreFoundation.h>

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

#endif
