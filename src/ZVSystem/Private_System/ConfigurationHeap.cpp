#include "Private_System/ConfigurationHeap.h"

#include <ace/Guard_T.h>

namespace P2P {
namespace System {

typedef ACE_Guard<ACE_Recursive_Thread_Mutex> HeapGuard;

ConfigurationHeap::ConfigurationHeap() {}

ConfigurationHeap::~ConfigurationHeap() {}

int ConfigurationHeap::open_section(const ACE_Configuration_Section_Key& base, const ACE_TCHAR* sub_section,
                                    bool create, ACE_Configuration_Section_Key& result) {
  HeapGuard guard(lock_);
  return ACE_Configuration_Heap::open_section(base, sub_section, create, result);
}

int ConfigurationHeap::remove_section(const ACE_Configuration_Section_Key& key, const ACE_TCHAR* sub_section,
                                      bool recursive) {
  HeapGuard guard(lock_);
  return ACE_Configuration_Heap::remove_section(key, sub_section, recursive);
}

int ConfigurationHeap::enumerate_values(const ACE_Configuration_Section_Key& key, int index, ACE_TString& name,
                                        VALUETYPE& type) {
  HeapGuard guard(lock_);
  return ACE_Configuration_Heap::enumerate_values(key, index, name, type);
}

int ConfigurationHeap::enumerate_sections(const ACE_Configuration_Section_Key& key, int index, ACE_TString& name) {
  HeapGuard guard(lock_);
  return ACE_Configuration_Heap::enumerate_sections(key, index, name);
}

int ConfigurationHeap::set_string_value(const ACE_Configuration_Section_Key& key, const ACE_TCHAR* name,
                                        const ACE_TString& value) {
  HeapGuard guard(lock_);
  return ACE_Configuration_Heap::set_string_value(key, name, value);
}

int ConfigurationHeap::set_integer_value(const ACE_Configuration_Section_Key& key, const ACE_TCHAR* name, u_int value) {
  HeapGuard guard(lock_);
  return ACE_Configuration_Heap::set_integer_value(key, name, value);
}

int ConfigurationHeap::set_binary_value(const ACE_Configuration_Section_Key& key, const ACE_TCHAR* name,
                                        const void* data, size_t length) {
  HeapGuard guard(lock_);
  return ACE_Configuration_Heap::set_binary_value(key, name, data, length);
}

int ConfigurationHeap::get_string_value(const ACE_Configuration_Section_Key& key, const ACE_TCHAR* name,
                                        ACE_TString& value) {
  HeapGuard guard(lock_);
  return ACE_Configuration_Heap::get_string_value(key, name, value);
}

int ConfigurationHeap::get_integer_value(const ACE_Configuration_Section_Key& key, const ACE_TCHAR* name,
                                         u_int& value) {
  HeapGuard guard(lock_);
  return ACE_Configuration_Heap::get_integer_value(key, name, value);
}

int ConfigurationHeap::get_binary_value(const ACE_Configuration_Section_Key& key, const ACE_TCHAR* name, void*& data,
                                        size_t& length) {
  HeapGuard guard(lock_);
  return ACE_Configuration_Heap::get_binary_value(key, name, data, length);
}

int ConfigurationHeap::find_value(const ACE_Configuration_Section_Key& key, const ACE_TCHAR* name, VALUETYPE& type) {
  HeapGuard guard(lock_);
  return ACE_Configuration_Heap::find_value(key, name, type);
}

int ConfigurationHeap::remove_value(const ACE_Configuration_Section_Key& key, const ACE_TCHAR* name) {
  HeapGuard guard(lock_);
  return ACE_Configuration_Heap::remove_value(key, name);
}

int ConfigurationHeap::expand_path(const ACE_Configuration_Section_Key& key, const ACE_TString& path_in,
                                   ACE_Configuration_Section_Key& key_out, int create) {
  HeapGuard guard(lock_);
  return ACE_Configuration_Heap::expand_path(key, path_in, key_out, create);
}

}  // namespace System
}  // namespace P2P
