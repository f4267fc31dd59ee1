// Private files and folders on Windows: created exclusively, with an access
// list that admits the running user alone.
#include "platform/platform.h"
#include "platform/fault_point.h"

#include <windows.h>
#include <aclapi.h>

namespace pf {

namespace {

// The running user's SID from the process token; it lives in buf.
bool current_user_sid(DWORD* buf, DWORD cap_bytes, PSID* sid) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD got = 0;
  BOOL ok = GetTokenInformation(token, TokenUser, buf, cap_bytes, &got);
  CloseHandle(token);
  if (!ok) return false;
  *sid = ((TOKEN_USER*)buf)->User.Sid;
  return true;
}

// Attributes for CreateFileA or CreateDirectoryA: full access for the
// running user, none for anyone else, nothing inherited from the parent.
// With `inherit` (folders) the files made inside get the same list.
class OwnerOnly {
 public:
  // Null when the user's SID cannot be read (GetLastError tells why).
  SECURITY_ATTRIBUTES* attributes(bool inherit) {
    PSID sid;
    if (!current_user_sid(user_, sizeof user_, &sid)) return nullptr;
    PACL acl = (PACL)acl_;
    DWORD flags = inherit ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0;
    if (!InitializeAcl(acl, sizeof acl_, ACL_REVISION) ||
        !AddAccessAllowedAceEx(acl, ACL_REVISION, flags, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&sd_, TRUE, acl, FALSE))
      return nullptr;
    // Protected: the folder's inheritable entries are not added to the list.
    SetSecurityDescriptorControl(&sd_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    sa_.nLength = sizeof sa_;
    sa_.lpSecurityDescriptor = &sd_;
    sa_.bInheritHandle = FALSE;
    return &sa_;
  }

 private:
  DWORD user_[64];  // TOKEN_USER and its SID
  DWORD acl_[64];   // one access-allowed entry
  SECURITY_DESCRIPTOR sd_;
  SECURITY_ATTRIBUTES sa_;
};

// Is the existing folder at path owned by the running user?
bool owned_by_user(const char* path) {
  DWORD user[64], sd[256], need = 0;
  PSID me, owner = nullptr;
  BOOL defaulted = FALSE;
  return current_user_sid(user, sizeof user, &me) &&
         GetFileSecurityA(path, OWNER_SECURITY_INFORMATION, (PSECURITY_DESCRIPTOR)sd, sizeof sd, &need) &&
         GetSecurityDescriptorOwner((PSECURITY_DESCRIPTOR)sd, &owner, &defaulted) && owner &&
         EqualSid(owner, me);
}

}  // namespace

bool make_private_directory(const char* path) {
  if (fault_point()) return SetLastError(ERROR_ACCESS_DENIED), false;
  OwnerOnly owner_only;
  SECURITY_ATTRIBUTES* sa = owner_only.attributes(true);
  if (!sa) return false;
  if (CreateDirectoryA(path, sa)) return true;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  // Ours: close it to others as if it had been made just now.
  return owned_by_user(path) &&
         SetFileSecurityA(path, DACL_SECURITY_INFORMATION, sa->lpSecurityDescriptor);
}

bool file_create_private(File* f, const char* path, Cause* cause) {
  f->handle = -1;
  OwnerOnly owner_only;
  SECURITY_ATTRIBUTES* sa = nullptr;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (fault_point()) {
    SetLastError(ERROR_ACCESS_DENIED);
  } else if (!path || !*path) {
    SetLastError(ERROR_INVALID_NAME);
  } else if ((sa = owner_only.attributes(false)) != nullptr) {
    h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, sa, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) {
    if (cause) *cause = cause_of_error(GetLastError());
    return false;
  }
  f->handle = (intptr_t)h;
  if (cause) *cause = kCauseNone;
  return true;
}

bool file_owned_by_user(File f) {
  DWORD user[64];
  PSID me, owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (f.handle == -1 || !current_user_sid(user, sizeof user, &me)) return false;
  if (GetSecurityInfo((HANDLE)f.handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &sd) != ERROR_SUCCESS)
    return false;
  bool mine = owner && EqualSid(owner, me);
  LocalFree(sd);
  return mine;
}

}  // namespace pf
