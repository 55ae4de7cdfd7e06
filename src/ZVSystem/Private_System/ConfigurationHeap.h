#ifndef ZV_SYSTEM_CONFIGURATIONHEAP_H
#define ZV_SYSTEM_CONFIGURATIONHEAP_H

#include <ace/Configuration.h>
#include <ace/Recursive_Thread_Mutex.h>

namespace P2P {
namespace System {

// An ACE_Configuration_Heap that modules may share between threads: every
// value and section operation takes one recursive lock, so ACE's registry
// import and export (which call these virtuals) are safe too. A caller that
// needs several operations to be seen as one (an enumeration, an export)
// holds lock() across them; the lock is re-entrant for its holder.
// open() is called once, before the heap is shared.
class ConfigurationHeap : public ACE_Configuration_Heap {
 public:
  ConfigurationHeap();
  ~ConfigurationHeap() override;

  ACE_Recursive_Thread_Mutex& lock() const { return lock_; }

  int open_section(const ACE_Configuration_Section_Key& base, const ACE_TCHAR* sub_section, bool create,
                   ACE_Configuration_Section_Key& result) override;
  int remove_section(const ACE_Configuration_Section_Key& key, const ACE_TCHAR* sub_section, bool recursive) override;
  int enumerate_values(const ACE_Configuration_Section_Key& key, int index, ACE_TString& name,
                       VALUETYPE& type) override;
  int enumerate_sections(const ACE_Configuration_Section_Key& key, int index, ACE_TString& name) override;
  int set_string_value(const ACE_Configuration_Section_Key& key, const ACE_TCHAR* name,
                       const ACE_TString& value) override;
  int set_integer_value(const ACE_Configuration_Section_Key& key, const ACE_TCHAR* name, u_int value) override;
  int set_binary_value(const ACE_Configuration_Section_Key& key, const ACE_TCHAR* name, const void* data,
                       size_t length) override;
  int get_string_value(const ACE_Configuration_Section_Key& key, const ACE_TCHAR* name, ACE_TString& value) override;
  int get_integer_value(const ACE_Configuration_Section_Key& key, const ACE_TCHAR* name, u_int& value) override;
  int get_binary_value(const ACE_Configuration_Section_Key& key, const ACE_TCHAR* name, void*& data,
                       size_t& length) override;
  int find_value(const ACE_Configuration_Section_Key& key, const ACE_TCHAR* name, VALUETYPE& type) override;
  int remove_value(const ACE_Configuration_Section_Key& key, const ACE_TCHAR* name) override;

  // ACE's expand_path is not virtual and copies the key it starts from (a
  // reference count without a lock); this one holds the lock for the walk.
  // Reached only through a ConfigurationHeap pointer.
  int expand_path(const ACE_Configuration_Section_Key& key, const ACE_TString& path_in,
                  ACE_Configuration_Section_Key& key_out, int create = 1);

 private:
  mutable ACE_Recursive_Thread_Mutex lock_;

  ConfigurationHeap(const ConfigurationHeap&) = delete;
  ConfigurationHeap& operator=(const ConfigurationHeap&) = delete;
};

}  // namespace System
}  // namespace P2P

#endif
