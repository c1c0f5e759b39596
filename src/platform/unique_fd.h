#ifndef SURFMEND_PLATFORM_UNIQUE_FD_H_
#define SURFMEND_PLATFORM_UNIQUE_FD_H_

namespace surfmend {

// Owns one file descriptor and closes it when destroyed. Move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int descriptor) : fd(descriptor) {}
  UniqueFd(UniqueFd&& other) noexcept : fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd; }
  bool valid() const { return fd >= 0; }

  // Gives up ownership without closing.
  int release();

  // Closes the descriptor, if any. Returns false when close() reported an
  // error, which for a written file can be the first sign of lost data.
  bool reset();

 private:
  int fd = -1;
};

}  // namespace surfmend

#endif  // SURFMEND_PLATFORM_UNIQUE_FD_H_
