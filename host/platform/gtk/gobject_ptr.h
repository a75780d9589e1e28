#pragma once
// Ownership of GLib-side objects without manual ref/unref: every GObject, boxed value, string
// and GError the backend keeps is held by one of these, so early returns and exceptions in our
// own code cannot leak or double-free them.

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace mirvak::gtk {

// A counted reference to a GObject. adopt() takes over a reference the caller already owns
// (sinking a floating one), retain() adds a reference of its own.
template<typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;

    static GObjectPtr adopt(T* object)
    {
        if (object && g_object_is_floating(object))
            g_object_ref_sink(object);
        return GObjectPtr(object);
    }

    static GObjectPtr retain(T* object)
    {
        if (object)
            g_object_ref(object);
        return GObjectPtr(object);
    }

    GObjectPtr(const GObjectPtr& other)
        : m_object(other.m_object)
    {
        if (m_object)
            g_object_ref(m_object);
    }

    GObjectPtr(GObjectPtr&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }

    GObjectPtr& operator=(GObjectPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    ~GObjectPtr()
    {
        if (m_object)
            g_object_unref(m_object);
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    explicit GObjectPtr(T* object)
        : m_object(object)
    {
    }

    T* m_object { nullptr };
};

// A counted reference to a boxed type with its own ref/unref pair (WebKitScriptMessageReply,
// WebKitUserScript, WebKitApplicationInfo, …).
template<typename T, T* (*Ref)(T*), void (*Unref)(T*)>
class BoxedPtr {
public:
    BoxedPtr() = default;

    static BoxedPtr adopt(T* value) { return BoxedPtr(value); }
    static BoxedPtr retain(T* value) { return BoxedPtr(value ? Ref(value) : nullptr); }

    BoxedPtr(const BoxedPtr& other)
        : m_value(other.m_value ? Ref(other.m_value) : nullptr)
    {
    }

    BoxedPtr(BoxedPtr&& other) noexcept
        : m_value(std::exchange(other.m_value, nullptr))
    {
    }

    BoxedPtr& operator=(BoxedPtr other) noexcept
    {
        std::swap(m_value, other.m_value);
        return *this;
    }

    ~BoxedPtr()
    {
        if (m_value)
            Unref(m_value);
    }

    T* get() const { return m_value; }
    explicit operator bool() const { return m_value != nullptr; }

private:
    explicit BoxedPtr(T* value)
        : m_value(value)
    {
    }

    T* m_value { nullptr };
};

struct GFreeDeleter {
    void operator()(void* memory) const { g_free(memory); }
};

// A string GLib handed over with ownership (g_strdup, jsc_value_to_json, g_uri_unescape_string…).
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

inline std::string to_string(const GCharPtr& text)
{
    return text ? std::string(text.get()) : std::string();
}

// The GError out-parameter of a GLib call, freed when it goes out of scope.
class GErrorHolder {
public:
    GErrorHolder() = default;
    GErrorHolder(const GErrorHolder&) = delete;
    GErrorHolder& operator=(const GErrorHolder&) = delete;
    ~GErrorHolder() { g_clear_error(&m_error); }

    GError** out()
    {
        g_clear_error(&m_error);
        return &m_error;
    }

    GError* get() const { return m_error; }
    explicit operator bool() const { return m_error != nullptr; }
    std::string message() const { return m_error && m_error->message ? m_error->message : "unknown error"; }

private:
    GError* m_error { nullptr };
};

}
