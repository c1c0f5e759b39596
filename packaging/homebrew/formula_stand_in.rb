# A small stand-in for Homebrew's formula API, enough to run a formula's
# install and test blocks on Linux, where Homebrew is not: CI checks with
# it that surfmend.rb builds from its tarball, installs what it says, and
# that its test catches a broken program.
# Usage: ruby formula_stand_in.rb FORMULA SOURCE_FOLDER PREFIX [test-only]
require "fileutils"
require "open3"
require "pathname"
require "tmpdir"

# A folder of the prefix that formulas install into.
class InstallFolder < Pathname
  def install(*files)
    mkpath
    files.each { |file| FileUtils.cp(file, self) }
  end
end

class Formula
  class << self
    attr_reader :fields, :build_dependencies, :test_block

    def field(name, value = nil)
      @fields ||= {}
      @fields[name] = value
    end

    %i[desc homepage url sha256 license version].each do |name|
      define_method(name) { |value| field(name, value) }
    end

    def depends_on(dependency)
      (@build_dependencies ||= []) << dependency
    end

    def test(&block)
      @test_block = block
    end
  end

  attr_reader :prefix, :testpath

  def initialize(prefix, testpath)
    @prefix = Pathname.new(prefix)
    @testpath = Pathname.new(testpath)
  end

  def bin = InstallFolder.new(prefix / "bin")
  def man1 = InstallFolder.new(prefix / "share/man/man1")
  def pkgshare = InstallFolder.new(prefix / "share/surfmend")

  def std_cmake_args
    ["-DCMAKE_INSTALL_PREFIX=#{prefix}", "-DCMAKE_BUILD_TYPE=Release"]
  end

  def system(*command)
    Kernel.system(*command) or raise "failed: #{command.join(" ")}"
  end

  def cp(from, to) = FileUtils.cp(from, to)

  # As Homebrew's: a shell command's standard output, which must succeed.
  def shell_output(command)
    output, status = Open3.capture2("/bin/sh", "-c", command)
    raise "#{command} ended with #{status.exitstatus}" unless status.success?
    output
  end

  def assert_match(expected, actual)
    raise "#{expected.inspect} is not in #{actual.inspect}" unless actual.include?(expected)
  end

  def assert_predicate(object, predicate)
    raise "#{object} is not #{predicate}" unless object.public_send(predicate)
  end

  def run_test
    Dir.chdir(testpath) { instance_eval(&self.class.test_block) }
  end
end

formula_file, source, prefix, mode = ARGV
load formula_file
formula_class = Object.const_get(File.basename(formula_file, ".rb").capitalize)
Dir.mktmpdir("surfmend-formula-test") do |testpath|
  formula = formula_class.new(File.expand_path(prefix), testpath)
  Dir.chdir(source) { formula.install } unless mode == "test-only"
  formula.run_test
end
puts "#{formula_class.name}: #{mode == "test-only" ? "test" : "install and test"} passed"
