// The registry over folders: opening keys by path, enumerating subkeys in
// byte order, and Win32's results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "phone_fixture.h"
#include "platform/windows.h"

namespace {

// The key as a caller names it, with backslashes between names; the tests build it as folders
// under the phone root, as in providersFolder.
constexpr char16_t providers[] = u"Software\\Microsoft\\Inbox\\SyncServiceProviders";
// Each registry key is a folder: the predefined key's name is the first folder below "registry",
// then one folder per name in the path.
const std::string providersFolder = "registry/HKEY_LOCAL_MACHINE/Software/Microsoft/Inbox/SyncServiceProviders";

// Each test must close every key it opens: the count of open keys has to be back at zero when the
// test ends, or TearDown fails it.
class Registry : public phonetest::PhoneTest {
 protected:
  void TearDown() override {
    EXPECT_EQ(platform::openRegistryKeyCount(), 0);
    PhoneTest::TearDown();
  }

  // Every subkey name by index from 0 until the enumeration fails, as a
  // caller lists them; last is that failure.
  static std::vector<std::u16string> subkeys(HKEY key, LONG* last = nullptr) {
    // Indexes run upward from 0 with no gaps, so the list is in the order the enumeration gives,
    // which the tests compare whole.
    std::vector<std::u16string> found;
    for (DWORD index = 0;; ++index) {
      WCHAR name[128];
      // Set again on every turn because a successful call overwrites it with the name's length;
      // without this, after "ab" a longer name would meet a size of 2 and end the list early with
      // ERROR_MORE_DATA.
      DWORD size = 128;
      const LONG result = RegEnumKeyExW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
      // Any failure ends the list, not only ERROR_NO_MORE_ITEMS; last tells the caller which one
      // it was.
      if (result != ERROR_SUCCESS) {
        if (last != nullptr) *last = result;
        return found;
      }
      // The length comes from size, which on success holds the characters without the terminator,
      // so the terminator itself is never copied.
      found.emplace_back(name, size);
    }
  }
};

TEST_F(Registry, SubkeysComeInByteOrderOfTheirNames) {
  for (const char* name : {"b", "Zeta", "a", "B", "\xc3\xa4rger", "ActiveSync"})
    makeFolders(providersFolder + "/" + name);
  // A plain file in the key's folder is no subkey and must not be listed.
  write(providersFolder + "/a-file", "not a key");
  HKEY key = nullptr;
  // An access mask of 0 is enough to open and enumerate here.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, providers, 0, 0, &key), ERROR_SUCCESS);
  ASSERT_NE(key, nullptr);
  LONG last = ERROR_SUCCESS;
  EXPECT_EQ(subkeys(key, &last),
            (std::vector<std::u16string>{u"ActiveSync", u"B", u"Zeta", u"a", u"b", u"\u00e4rger"}));
  // Index 6, one past the last of the six subkeys, is where the loop stops.
  EXPECT_EQ(last, static_cast<LONG>(ERROR_NO_MORE_ITEMS));
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, NamesInAPathMatchIgnoringCase) {
  makeFolders(providersFolder + "/ActiveSync");
  HKEY key = nullptr;
  // Every name in the path is matched to its folder ignoring letter case; the listing keeps the
  // folder's own spelling.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\microsoft\\INBOX\\syncserviceproviders", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys(key), (std::vector<std::u16string>{u"ActiveSync"}));
  // A subkey opens below an open key, and a single '\' may end the path.
  HKEY sync = nullptr;
  // One trailing backslash is accepted; two are a bad path.
  EXPECT_EQ(RegOpenKeyExW(key, u"activesync\\", 0, 0, &sync), ERROR_SUCCESS);
  EXPECT_EQ(subkeys(sync), std::vector<std::u16string>{});
  EXPECT_EQ(RegCloseKey(sync), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// Three sibling folders differ only in letter case, so each lookup has to pick one of them.
TEST_F(Registry, TheExactSpellingWinsOverOneInOtherLetterCase) {
  makeFolders("registry/HKEY_LOCAL_MACHINE/Software/Inbox/one");
  makeFolders("registry/HKEY_LOCAL_MACHINE/Software/INBOX/two");
  makeFolders("registry/HKEY_LOCAL_MACHINE/Software/inbox/three");
  const struct {
    const char16_t* path;
    std::u16string subkey;
  } cases[] = {{u"Software\\inbox", u"three"}, {u"Software\\INBOX", u"two"}, {u"Software\\InBox", u"two"}};
  for (const auto& c : cases) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.path, 0, 0, &key), ERROR_SUCCESS);
    EXPECT_EQ(subkeys(key), std::vector<std::u16string>{c.subkey});
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  }
}

TEST_F(Registry, AMissingKeyIsNotFoundAndGivesNoKey) {
  makeFolders("registry/HKEY_LOCAL_MACHINE/Software");
  write("registry/HKEY_LOCAL_MACHINE/Software/Plain", "a file is no key");
  makeFolders("registry/outside");
  const char16_t* missing[] = {
      u"Software\\Microsoft",       u"Software\\Plain", u"Nothing\\At\\All", u"..\\..\\registry",
      u"Software\\..\\..\\outside", u"Software\\.",     u"Soft/ware"};
  for (const char16_t* path : missing) {
    // Nonzero beforehand, so the check below shows the failing call writes null into the out
    // handle.
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, 0, &key), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(key, nullptr);
  }
  // Without any registry folder, a predefined key still opens and is empty.
  phonetest::fs::remove_all(path("registry"));
  HKEY root = nullptr;
  // A null subkey opens the predefined key itself, even though no folder stands behind it.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, 0, &root), ERROR_SUCCESS);
  LONG last = ERROR_SUCCESS;
  EXPECT_TRUE(subkeys(root, &last).empty());
  EXPECT_EQ(last, static_cast<LONG>(ERROR_NO_MORE_ITEMS));
  EXPECT_EQ(RegCloseKey(root), ERROR_SUCCESS);
  // A predefined key enumerates as a handle without being opened first, and is empty too.
  EXPECT_TRUE(subkeys(HKEY_CURRENT_USER).empty());
}

TEST_F(Registry, EmptyNamesInAPathAreBadPaths) {
  makeFolders("registry/HKEY_LOCAL_MACHINE/Software/Microsoft");
  // A leading, a doubled and a doubled trailing backslash each give an empty name, refused as
  // ERROR_BAD_PATHNAME rather than not found.
  for (const char16_t* path : {u"\\Software", u"Software\\\\Microsoft", u"Software\\Microsoft\\\\"}) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, 0, &key), static_cast<LONG>(ERROR_BAD_PATHNAME));
    EXPECT_EQ(key, nullptr);
  }
}

TEST_F(Registry, ANameThatDoesNotFitGivesMoreDataAndLeavesTheBuffer) {
  makeFolders(providersFolder + "/Sixsix");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, providers, 0, 0, &key), ERROR_SUCCESS);
  // Seven x's and a terminator fill the buffer, so any partial write would show in the string.
  WCHAR name[8] = u"xxxxxxx";
  DWORD size = 6;  // the name's length, no room for the terminator
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), static_cast<LONG>(ERROR_MORE_DATA));
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(std::u16string(name), u"xxxxxxx");
  // 7 is the name's 6 characters plus the terminator; on success size drops back to 6.
  size = 7;
  WCHAR className[4] = u"abc";
  DWORD classSize = 4;
  FILETIME written{};
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &size, nullptr, className, &classSize, &written), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(std::u16string(name), u"Sixsix");
  EXPECT_EQ(classSize, 0u);
  // A key has no class here: the class comes back empty with length 0.
  EXPECT_EQ(className[0], 0);
  // A nonzero high word shows the last-write time was filled in.
  EXPECT_NE(written.dwHighDateTime, 0u);
  DWORD reserved = 0;
  // The reserved pointer must be null; a non-null one is refused even though it points at zero.
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &size, &reserved, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, AKeyThatIsNotOpenIsRefused) {
  makeFolders(providersFolder);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, providers, 0, 0, &key), ERROR_SUCCESS);
  EXPECT_EQ(platform::openRegistryKeyCount(), 1);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // After one close the handle is stale: closing, enumerating and opening below it each fail with
  // ERROR_INVALID_HANDLE.
  EXPECT_EQ(RegCloseKey(key), static_cast<LONG>(ERROR_INVALID_HANDLE));
  WCHAR name[16];
  DWORD size = 16;
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_INVALID_HANDLE));
  HKEY sub = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExW(key, u"x", 0, 0, &sub), static_cast<LONG>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(sub, nullptr);
  // A value never handed out as a key is refused the same way.
  EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x12345), u"x", 0, 0, &sub), static_cast<LONG>(ERROR_INVALID_HANDLE));
  // Nonzero options and a null out pointer are both ERROR_INVALID_PARAMETER.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, providers, 1, 0, &sub), static_cast<LONG>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, providers, 0, 0, nullptr), static_cast<LONG>(ERROR_INVALID_PARAMETER));
}

TEST_F(Registry, AnEnumerationFromIndexZeroSeesTheKeyAsItIsNow) {
  makeFolders(providersFolder + "/One");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, providers, 0, 0, &key), ERROR_SUCCESS);
  // Each enumeration reads the folder afresh, so "Two", made after the key was opened, shows on
  // the next pass.
  EXPECT_EQ(subkeys(key), std::vector<std::u16string>{u"One"});
  makeFolders(providersFolder + "/Two");
  EXPECT_EQ(subkeys(key), (std::vector<std::u16string>{u"One", u"Two"}));
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

}  // namespace

namespace {

// A value set under a key made for it reads back whole, with its type; a
// subkey made beside it shows as a subkey and the value file does not.
TEST_F(Registry, AValueSetUnderAMadeKeyReadsBackAndIsNoSubkey) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // Creating makes every missing level of the path at once and reports the key as new.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Tessra\\Views\\People", 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  const DWORD order = 1;
  ASSERT_EQ(RegSetValueExW(key, u"Order", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&order), sizeof order),
            ERROR_SUCCESS);
  // The value is stored in the key's folder but is no subkey.
  EXPECT_TRUE(subkeys(key).empty());
  RegCloseKey(key);

  // Opened again: the key is there, the value reads back.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"software\\tessra\\views\\people", 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  EXPECT_EQ(RegQueryValueExW(key, u"Order", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(size, sizeof value);

  // Too little room: the size needed; no value of that name: not found.
  BYTE one = 0;
  // One byte is too small for a DWORD: ERROR_MORE_DATA, and size reports the 4 bytes needed.
  size = 1;
  EXPECT_EQ(RegQueryValueExW(key, u"Order", nullptr, nullptr, &one, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof value);
  // The name is looked up ignoring nothing else: "AlsoShow" was never set, so it is not found.
  EXPECT_EQ(RegQueryValueExW(key, u"AlsoShow", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(Registry, ValuesAreRefusedOnKeysThatAreNotOpenAndNamesNoFileCanHave) {
  const DWORD order = 1;
  EXPECT_EQ(RegSetValueExW(reinterpret_cast<HKEY>(0x1234), u"Order", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&order), sizeof order),
            ERROR_INVALID_HANDLE);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // '/' cannot be part of a file name, so a value name holding it is refused.
  EXPECT_EQ(RegSetValueExW(key, u"a/b", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&order), sizeof order),
            ERROR_INVALID_PARAMETER);
  HKEY sub = nullptr;
  // The doubled backslash makes an empty name, refused before anything is created, and sub stays
  // null.
  EXPECT_EQ(RegCreateKeyExW(key, u"x\\\\y", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &sub, nullptr), ERROR_BAD_PATHNAME);
  EXPECT_EQ(sub, nullptr);
  RegCloseKey(key);
}

}  // namespace
