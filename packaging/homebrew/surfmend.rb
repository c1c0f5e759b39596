# Homebrew formula for a tap: builds surfmend and surfmend-scan from the
# release's source tarball with CMake, tests off, and installs both
# programs, their manuals and the example. A release fills in url and
# sha256 for its own tarball; the version must be project(VERSION) in
# CMakeLists.txt (CI checks it, and the syntax, with ruby -c).
class Surfmend < Formula
  desc "Repairs IGES trimmed surfaces whose outer-boundary flag and pointer disagree"
  homepage "https://surfmend.invalid/"
  url "https://surfmend.invalid/releases/surfmend-1.0.0.tar.gz"
  sha256 "0000000000000000000000000000000000000000000000000000000000000000"
  version "1.0.0"
  license "MIT"

  depends_on "cmake" => :build
  depends_on macos: :big_sur

  def install
    system "cmake", "-S", ".", "-B", "build", "-DSURFMEND_BUILD_TESTS=OFF",
           *std_cmake_args
    system "cmake", "--build", "build"
    bin.install "build/surfmend", "build/surfmend-scan"
    man1.install "man/surfmend.1", "man/surfmend-scan.1"
    pkgshare.install "examples/bracket.igs"
  end

  test do
    cp pkgshare/"bracket.igs", testpath
    output = shell_output("#{bin}/surfmend bracket.igs fixed.igs")
    assert_match "*** Fixed 144 at DE 31", output
    assert_predicate testpath/"fixed.igs", :size?
  end
end
