#pragma once

#include <memory>
#include <type_traits>

namespace tintaro {

// Base of every object that other objects may point at without owning it.
// The token dies with the object, so every Weak to it reads empty from then on.
class Tracked {
  public:
    Tracked() = default;
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
    virtual ~Tracked() = default;

    std::weak_ptr<const void> lifetimeToken() const { return token_; }

  private:
    std::shared_ptr<const int> token_ = std::make_shared<const int>(0);
};

template <class T>
class Weak {
  public:
    Weak() = default;
    Weak(std::nullptr_t) {}
    Weak(T* target) : ptr_(target) {
        if (target) alive_ = static_cast<const Tracked*>(target)->lifetimeToken();
    }
    Weak(T& target) : Weak(&target) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Weak(const Weak<U>& other) : ptr_(other.get()) {
        if (ptr_) alive_ = static_cast<const Tracked*>(ptr_)->lifetimeToken();
    }

    T* get() const { return alive_.expired() ? nullptr : ptr_; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    void reset() { *this = Weak(); }

    friend bool operator==(const Weak& a, const Weak& b) { return a.get() == b.get(); }
    friend bool operator==(const Weak& a, const T* b) { return a.get() == b; }

  private:
    T* ptr_ = nullptr;
    std::weak_ptr<const void> alive_;
};

}  // namespace tintaro
