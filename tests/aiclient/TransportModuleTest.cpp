#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

/// A copy of a program that sends one request, in a folder of its own outside the build tree, with the transport
/// module installed beside it as a package would put it (or not).
class TransportModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "aiclient-module-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "bin");
        program_ = root_ / "bin" / "probe";
        fs::copy_file(AICLIENT_TRANSPORT_PROBE, program_);
        module_ = (root_ / "bin" / AICLIENT_INSTALLED_TRANSPORT).lexically_normal();
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    void installModule()
    {
        fs::create_directories(module_.parent_path());
        fs::copy_file(AICLIENT_TRANSPORT_MODULE, module_);
        ::chmod(module_.c_str(), 0755);
    }

    /// What the copy printed about its one request to a port where nobody listens.
    std::string run() const
    {
        const std::string command = "'" + program_.string() + "' http://127.0.0.1:9/ 2>&1";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return "not started";
        }
        std::string output;
        std::array<char, 4096> chunk{};
        while (const std::size_t read = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
            output.append(chunk.data(), read);
        }
        ::pclose(pipe);
        return output;
    }

    fs::path root_;
    fs::path program_;
    fs::path module_;
};

constexpr const char* refused = "The network transport could not be loaded.";

TEST_F(TransportModuleTest, OnlyAModuleThatNobodyElseCouldHavePutThereIsLoaded)
{
    // None beside the copy: the one this build made is not taken, since the copy runs outside the build tree.
    std::string output = run();
    EXPECT_NE(output.find(refused), std::string::npos) << output;
    EXPECT_NE(output.find(module_.string()), std::string::npos) << output;

    // Installed beside it, owned by this user and closed to others: it is loaded, and the request goes out.
    installModule();
    output = run();
    EXPECT_EQ(output.find(refused), std::string::npos) << output;
    EXPECT_NE(output.find("onnect"), std::string::npos) << output;

    // Writable by others, or in a folder others may write to: refused, saying which.
    ::chmod(module_.c_str(), 0666);
    output = run();
    EXPECT_NE(output.find(refused), std::string::npos) << output;
    EXPECT_NE(output.find(module_.string() + " may be changed by other users"), std::string::npos) << output;
    ::chmod(module_.c_str(), 0755);
    ::chmod(module_.parent_path().c_str(), 0777);
    output = run();
    EXPECT_NE(output.find(module_.parent_path().string() + " may be changed by other users"), std::string::npos)
        << output;
    ::chmod(module_.parent_path().c_str(), 0755);

    if (::geteuid() == 0) {
        // Another user's module, closed to others all the same.
        ASSERT_EQ(::chown(module_.c_str(), 65534, 65534), 0);
        output = run();
        EXPECT_NE(output.find(module_.string() + " belongs to another user"), std::string::npos) << output;
    }
}

} // namespace
