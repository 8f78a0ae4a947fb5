#include "EmbeddedResources.hpp"

#include "VQLogger.hpp"

namespace norvex {

std::map<std::string, EmbeddedResource>& embeddedResourceTable() {
  static std::map<std::string, EmbeddedResource> table;
  return table;
}

const EmbeddedResource& registerEmbeddedResource(const std::string& name, const std::uint8_t* data, std::uint32_t size,
                                                 const MD5::Digest& storedDigest) {
  EmbeddedResource& resource = embeddedResourceTable()[name];
  resource.name = name;
  resource.data = data;
  resource.size = size;
  resource.storedDigest = storedDigest;
  resource.digestValid = MD5::digest(data, size) == storedDigest;
  if (!resource.digestValid) VQLOG(warning) << "Embedded resource " << name << " does not match its digest.";
  return resource;
}

const EmbeddedResource* findEmbeddedResource(const std::string& name) {
  const auto found = embeddedResourceTable().find(name);
  return found == embeddedResourceTable().end() ? nullptr : &found->second;
}

}  // namespace norvex
