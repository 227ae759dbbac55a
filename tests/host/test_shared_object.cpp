// The built shared object as the dynamic loader sees it: the entry point, the only exported
// symbol, and the libraries it needs (nothing that could clash with a host's C++ runtime).

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/AllocationCounter.h"

namespace {

// Checks the built plugin binary in two ways: by parsing its bytes as an ELF file, which runs none
// of it, and by loading it with dlopen and calling its entry point. readDynamicSection collects
// two sets of names, which the first two tests compare with what is allowed. The last two tests go
// through dlsym to the LV2 descriptor, one to check its contents and one to repeat the whole life
// of an instance. They share only this path, so each test parses or loads the object anew.
const std::string kSharedObject = std::string(VELMORA_BUNDLE_DIR) + "/velmora.so";

// The defined global symbols and the DT_NEEDED entries of a 64-bit ELF file.
struct DynamicSection {
    std::set<std::string> exported;
    std::set<std::string> needed;
};

// Gives a view into the buffer, not a copy, so the pointer is valid only while the vector lives.
// An object may end exactly at the end of the file: the 64-byte ELF header at offset 0 fits a file
// of 64 bytes and throws for one of 63.
template <typename T> const T* at(const std::vector<char>& file, std::size_t offset)
{
    if (offset + sizeof(T) > file.size()) throw std::runtime_error("ELF file truncated");
    return reinterpret_cast<const T*>(file.data() + offset);
}

// The offset counts from the start of the string table, and sh_offset moves it to the table's
// place in the file: name offset 5 in a table at 0x400 is byte 0x405. ELF ends each name with a
// zero byte, so the result can be used as a C string.
const char* stringAt(const std::vector<char>& file, const Elf64_Shdr& table, std::size_t offset)
{
    if (offset >= table.sh_size) throw std::runtime_error("string outside its table");
    return file.data() + table.sh_offset + offset;
}

DynamicSection readDynamicSection(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* header = at<Elf64_Ehdr>(file, 0);
    // All later reads use the Elf64 layouts, which would misread the fields of a 32-bit file.
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64) {
        throw std::runtime_error(path + " is not a 64-bit ELF file");
    }
    // Steps by the entry size the header states, and goes through at, so a section header beyond
    // the end of the file throws.
    const auto section = [&](std::size_t i) { return at<Elf64_Shdr>(file, header->e_shoff + i * header->e_shentsize); };

    DynamicSection result;
    for (std::size_t i = 0; i < header->e_shnum; ++i) {
        const Elf64_Shdr& s = *section(i);
        if (s.sh_type == SHT_DYNSYM) {
            // For a symbol table, sh_link is the index of the section that holds its names.
            const Elf64_Shdr& names = *section(s.sh_link);
            for (std::size_t k = 0; k < s.sh_size / sizeof(Elf64_Sym); ++k) {
                const Elf64_Sym& sym = *at<Elf64_Sym>(file, s.sh_offset + k * sizeof(Elf64_Sym));
                const unsigned binding = ELF64_ST_BIND(sym.st_info);
                // Undefined symbols are imports, and local ones cannot be linked to from outside.
                // Weak definitions count as exports, because the loader can bind other objects to
                // them too.
                if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
                result.exported.insert(stringAt(file, names, sym.st_name));
            }
        } else if (s.sh_type == SHT_DYNAMIC) {
            const Elf64_Shdr& names = *section(s.sh_link);
            for (std::size_t k = 0; k < s.sh_size / sizeof(Elf64_Dyn); ++k) {
                const Elf64_Dyn& entry = *at<Elf64_Dyn>(file, s.sh_offset + k * sizeof(Elf64_Dyn));
                // d_un is a union whose meaning depends on the tag; for DT_NEEDED it is an offset
                // into the linked string table.
                if (entry.d_tag == DT_NEEDED) result.needed.insert(stringAt(file, names, entry.d_un.d_val));
            }
        }
    }
    return result;
}

TEST(SharedObject, ExportsOnlyTheDescriptorFunction)
{
    const DynamicSection dynamic = readDynamicSection(kSharedObject);
    // Equality checks both directions: a lost entry point fails just as an extra export does.
    EXPECT_EQ(dynamic.exported, std::set<std::string>{"lv2_descriptor"});
}

TEST(SharedObject, NeedsOnlyTheCLibraryTheMathsLibraryAndTheLoader)
{
#if defined(VELMORA_SANITIZED_BUILD)
    GTEST_SKIP() << "a sanitized object takes its sanitizer's runtime from the host and may need it by name; "
                    "the plain build checks what the shipped object links";
#endif
    const DynamicSection dynamic = readDynamicSection(kSharedObject);
    // Without this, a file in which no entries were found would pass the loop below unchecked.
    EXPECT_FALSE(dynamic.needed.empty());
    for (const std::string& library : dynamic.needed) {
        // The loader is matched by prefix because the rest of its name differs between
        // architectures.
        const bool allowed = library == "libc.so.6" || library == "libm.so.6" || library.rfind("ld-linux", 0) == 0;
        EXPECT_TRUE(allowed) << "links " << library;
    }
}

TEST(SharedObject, DescriptorExistsForIndexZeroOnly)
{
    // RTLD_NOW resolves every symbol at once, so an unresolved one fails here and not at a later
    // call.
    void* library = dlopen(kSharedObject.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using DescriptorFunction = const LV2_Descriptor* (*)(uint32_t);
    const auto descriptor = reinterpret_cast<DescriptorFunction>(dlsym(library, "lv2_descriptor"));
    ASSERT_NE(descriptor, nullptr);

    const LV2_Descriptor* first = descriptor(0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->URI, VELMORA_URI);
    const std::string uri = first->URI;
    const std::string ending = "/plugins/velmora";
    // Keeps the unsigned subtraction below from wrapping round, and demands that something stands
    // before the ending.
    ASSERT_GT(uri.size(), ending.size());
    EXPECT_EQ(uri.compare(uri.size() - ending.size(), ending.size(), ending), 0) << uri;
    for (auto* entry : {reinterpret_cast<void*>(first->instantiate), reinterpret_cast<void*>(first->connect_port),
                        reinterpret_cast<void*>(first->activate), reinterpret_cast<void*>(first->run),
                        reinterpret_cast<void*>(first->deactivate), reinterpret_cast<void*>(first->cleanup),
                        reinterpret_cast<void*>(first->extension_data)}) {
        EXPECT_NE(entry, nullptr);
    }
    // Null is how extension_data says that an extension is not provided.
    EXPECT_EQ(first->extension_data("http://lv2plug.in/ns/ext/state#interface"), nullptr);
    first->cleanup(nullptr);  // ignored
    EXPECT_EQ(descriptor(0), first);
    // 0xffffffff is -1 when read as signed, so a signed comparison such as index < 1 would wrongly
    // accept it.
    for (uint32_t index : {1u, 2u, 0xffffffffu}) EXPECT_EQ(descriptor(index), nullptr) << index;
    dlclose(library);
}

// A host that loads the plugin, makes and destroys an instance and unloads it again, many
// times over, must not grow: the object gives back everything it took, its C++ runtime's
// memory included, and really leaves the process each time.
TEST(SharedObject, LoadingAndUnloadingAHundredTimesGrowsTheHostByNothing)
{
    // A failed ASSERT returns from this lambda only, not from the test, which is why the loop
    // below also asks HasFailure.
    const auto cycle = [] {
        void* library = dlopen(kSharedObject.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        using DescriptorFunction = const LV2_Descriptor* (*)(uint32_t);
        const auto descriptor = reinterpret_cast<DescriptorFunction>(dlsym(library, "lv2_descriptor"))(0);
        LV2_Handle handle = descriptor->instantiate(descriptor, 8000.0, "", nullptr);
        ASSERT_NE(handle, nullptr);
        descriptor->cleanup(handle);
        ASSERT_EQ(dlclose(library), 0);
        // RTLD_NOLOAD loads nothing and succeeds only if the object is still resident, so null
        // proves that the dlclose above really unloaded it.
        EXPECT_EQ(dlopen(kSharedObject.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
    };
    // The loader's own first-use bookkeeping settles
    // within two cycles and is kept for the process; count from there.
    cycle();
    cycle();
    velmora::test::AllocationWatch watch;
    for (int i = 0; i < 100 && !HasFailure(); ++i) cycle();
    EXPECT_EQ(watch.stats().outstandingBytes, 0);
}

}  // namespace
