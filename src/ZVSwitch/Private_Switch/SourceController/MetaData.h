#ifndef ZV_SWITCH_METADATA_H
#define ZV_SWITCH_METADATA_H

#include <ace/Message_Block.h>

#include <string>

#include "ZVSwitchExport.h"

// One named item of media metadata ("RAWMETA", "INDX1", ... or a part
// "NAME#n" of one). Copies share the data block; each object holds one
// reference of its own. One thread at a time per object.
class ZVSWITCH_EXPORT MetaData {
 public:
  MetaData();
  MetaData(const MetaData& other);
  MetaData& operator=(const MetaData& other);
  virtual ~MetaData();

  // Gives up the old block and takes a reference on data (null: empty).
  void setMetaData(ACE_Message_Block* data);
  // The block, still owned by this object; null when empty.
  ACE_Message_Block* getMetaData() const { return data_; }
  std::string getPropertyName() const { return name_; }
  // An empty name is ignored.
  void setPropertyName(const std::string& name);
  // Readable bytes of the block; 0 when empty.
  size_t length() const { return data_ != nullptr ? data_->length() : 0; }

 private:
  std::string name_;
  ACE_Message_Block* data_;
};

#endif
