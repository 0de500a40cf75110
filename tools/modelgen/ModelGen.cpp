// Writes the accessor classes of a store model: for each entity "_<Class>.h/.cpp" (typed id,
// insertion by entity name, attribute and relationship accessors), and "<Name>Model.h/.cpp",
// which embeds the model description and makes each entity's record class.
//
//   zub_modelgen resources/model/Zub.model.json build/.../generated/app/models
//
// Record classes are hand-written as "app/models/<Class>.h", deriving from "_<Class>".
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/store/ManagedObjectModel.h"

namespace {

using platform::AttributeType;
using platform::EntityDescription;
using platform::PropertyDescription;

const std::set<std::string> kReservedWords = {
    "alignas",   "alignof",  "and",   "asm",      "auto",     "bool",     "break",     "case",
    "catch",     "char",     "class", "const",    "continue", "default",  "delete",    "do",
    "double",    "else",     "enum",  "explicit", "export",   "extern",   "false",     "float",
    "for",       "friend",   "goto",  "if",       "inline",   "int",      "long",      "mutable",
    "namespace", "new",      "not",   "operator", "or",       "private",  "protected", "public",
    "register",  "return",   "short", "signed",   "sizeof",   "static",   "struct",    "switch",
    "template",  "this",     "throw", "true",     "try",      "typedef",  "typeid",    "typename",
    "union",     "unsigned", "using", "virtual",  "void",     "volatile", "while"};

// Member names of ManagedObject that a property may not take.
const std::set<std::string> kTakenNames = {"objectID",
                                           "entity",
                                           "managedObjectContext",
                                           "isFault",
                                           "isInserted",
                                           "isUpdated",
                                           "isDeleted",
                                           "hasChanges",
                                           "isUnavailable",
                                           "valueForKey",
                                           "setValueForKey",
                                           "objectForKey",
                                           "setObjectForKey",
                                           "objectsForKey",
                                           "primitiveValue",
                                           "setPrimitiveValue",
                                           "toOneValue",
                                           "setToOneValue",
                                           "toManyValue",
                                           "toManyCount",
                                           "addToManyValue",
                                           "removeToManyValue",
                                           "entityName",
                                           "insertInManagedObjectContext",
                                           "entityInManagedObjectContext"};

std::string capitalised(const std::string& name) {
  std::string result = name;
  if (!result.empty()) result[0] = static_cast<char>(std::toupper(result[0]));
  return result;
}

std::string getterName(const std::string& name) {
  return kReservedWords.count(name) ? name + "_" : name;
}

std::string indexName(const PropertyDescription* p) { return "k" + capitalised(p->name) + "Index"; }

std::string valueType(AttributeType type) {
  switch (type) {
    case AttributeType::String:
      return "std::string";
    case AttributeType::Date:
      return "double";
    case AttributeType::Boolean:
      return "bool";
    case AttributeType::Integer16:
      return "int16_t";
  }
  return "std::string";
}

bool isScalar(AttributeType type) {
  return type == AttributeType::Boolean || type == AttributeType::Integer16;
}

std::string generatedClass(const EntityDescription* e) { return "_" + e->className(); }

std::vector<const PropertyDescription*> declared(const EntityDescription* e) {
  std::vector<const PropertyDescription*> result;
  for (const PropertyDescription* p : e->properties()) {
    if (p->declaringEntity == e) result.push_back(p);
  }
  return result;
}

bool writeIfChanged(const std::string& path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::stringstream old;
    old << in.rdbuf();
    if (old.str() == text) return true;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

std::string header(const EntityDescription* e) {
  std::ostringstream h;
  const std::string cls = e->className();
  const std::string gen = generatedClass(e);
  h << "// Generated from the store model by zub_modelgen. Do not edit.\n#pragma once\n\n"
    << "#include <cstdint>\n#include <memory>\n#include <optional>\n#include <set>\n"
    << "#include <string>\n#include <vector>\n\n"
    << "#include \"platform/store/ManagedObjectContext.h\"\n";
  if (e->parent()) h << "#include \"app/models/" << e->parent()->className() << ".h\"\n";
  h << "\n";
  std::set<std::string> forward = {cls};
  for (const PropertyDescription* p : declared(e)) {
    if (!p->isAttribute()) forward.insert(p->destination->className());
  }
  for (const std::string& name : forward) h << "class " << name << ";\n";
  h << "\n// The id of a \"" << e->name() << "\" record.\n"
    << "class " << cls << "ID : public platform::ObjectID {\n public:\n"
    << "  " << cls << "ID() = default;\n"
    << "  explicit " << cls << "ID(const platform::ObjectID& id) : platform::ObjectID(id) {}\n"
    << "};\n\n";
  h << "// Accessors of the \"" << e->name() << "\" entity. Thread of the object's context.\n"
    << "class " << gen << " : public "
    << (e->parent() ? e->parent()->className() : std::string("platform::ManagedObject"))
    << " {\n public:\n"
    << "  // A new record in `moc`; nullptr (logged) when `moc` is null.\n"
    << "  static std::shared_ptr<" << cls
    << "> insertInManagedObjectContext(\n      const "
       "std::shared_ptr<platform::ManagedObjectContext>& moc);\n"
    << "  static std::string entityName() { return \"" << e->name() << "\"; }\n"
    << "  static const platform::EntityDescription* entityInManagedObjectContext(\n"
    << "      const std::shared_ptr<platform::ManagedObjectContext>& moc);\n"
    << "  " << cls << "ID objectID() const { return " << cls
    << "ID(platform::ManagedObject::objectID()); }\n"
    << "  // The keys whose changes change `key` (a scalar accessor's attribute).\n"
    << "  static std::set<std::string> keyPathsForValuesAffectingValueForKey(const std::string& "
       "key);\n";
  for (const PropertyDescription* p : declared(e)) {
    std::string name = getterName(p->name);
    std::string cap = capitalised(p->name);
    h << "\n";
    if (p->isAttribute()) {
      std::string type = valueType(p->type);
      if (p->type == AttributeType::Date) h << "  // Seconds since 1970.\n";
      h << "  std::optional<" << type << "> " << name << "();\n"
        << "  void set" << cap << "(std::optional<" << type << "> value);\n";
      if (isScalar(p->type)) {
        h << "  " << type << " " << p->name << "Value();  // empty reads as "
          << (p->type == AttributeType::Boolean ? "false" : "0") << "\n"
          << "  void set" << cap << "Value(" << type << " value);\n"
          << "  " << type << " primitive" << cap << "Value();\n"
          << "  void setPrimitive" << cap << "Value(" << type << " value);\n";
      }
    } else if (p->isToOne()) {
      std::string target = p->destination->className();
      h << "  std::shared_ptr<" << target << "> " << name << "();\n"
        << "  void set" << cap << "(const std::shared_ptr<" << target << ">& value);\n";
    } else {
      std::string target = p->destination->className();
      h << "  // In " << (p->ordered ? "link order" : "no particular order") << ".\n"
        << "  std::vector<std::shared_ptr<" << target << ">> " << name << "();\n"
        << "  platform::RelationshipSet " << p->name << "Set();\n";
    }
  }
  h << "\n protected:\n";
  for (const PropertyDescription* p : declared(e)) {
    h << "  static constexpr int " << indexName(p) << " = " << p->index << ";\n";
  }
  h << "};\n";
  return h.str();
}

std::string source(const EntityDescription* e) {
  std::ostringstream c;
  const std::string cls = e->className();
  const std::string gen = generatedClass(e);
  c << "// Generated from the store model by zub_modelgen. Do not edit.\n"
    << "#include \"app/models/" << gen << ".h\"\n\n"
    << "#include \"platform/Log.h\"\n";
  std::set<std::string> includes = {cls};
  for (const PropertyDescription* p : declared(e)) {
    if (!p->isAttribute()) includes.insert(p->destination->className());
  }
  for (const std::string& name : includes) c << "#include \"app/models/" << name << ".h\"\n";
  c << "\nstd::shared_ptr<" << cls << "> " << gen << "::insertInManagedObjectContext(\n"
    << "    const std::shared_ptr<platform::ManagedObjectContext>& moc) {\n"
    << "  if (!moc) {\n    ZUB_LOG_ERROR(\"Invalid parameter not satisfying: %s\", \"moc_\");\n"
    << "    return nullptr;\n  }\n"
    << "  return std::dynamic_pointer_cast<" << cls
    << ">(moc->insertNewObject(entityName()));\n}\n\n"
    << "const platform::EntityDescription* " << gen << "::entityInManagedObjectContext(\n"
    << "    const std::shared_ptr<platform::ManagedObjectContext>& moc) {\n"
    << "  if (!moc) {\n    ZUB_LOG_ERROR(\"Invalid parameter not satisfying: %s\", \"moc_\");\n"
    << "    return nullptr;\n  }\n"
    << "  return moc->model().entityNamed(entityName());\n}\n\n"
    << "std::set<std::string> " << gen
    << "::keyPathsForValuesAffectingValueForKey(const std::string& key) {\n";
  if (e->parent()) {
    c << "  std::set<std::string> keyPaths = " << e->parent()->className()
      << "::keyPathsForValuesAffectingValueForKey(key);\n";
  } else {
    c << "  std::set<std::string> keyPaths;\n  (void)key;\n";
  }
  for (const PropertyDescription* p : declared(e)) {
    if (p->isAttribute() && isScalar(p->type)) {
      c << "  if (key == \"" << p->name << "Value\") keyPaths.insert(\"" << p->name << "\");\n";
    }
  }
  c << "  return keyPaths;\n}\n";
  for (const PropertyDescription* p : declared(e)) {
    std::string name = getterName(p->name);
    std::string cap = capitalised(p->name);
    std::string idx = indexName(p);
    c << "\n";
    if (p->isAttribute()) {
      std::string type = valueType(p->type);
      c << "std::optional<" << type << "> " << gen << "::" << name << "() {\n"
        << "  const platform::StoreValue& value = primitiveValue(" << idx << ");\n";
      switch (p->type) {
        case AttributeType::String:
          c << "  if (const auto* text = std::get_if<std::string>(&value)) return *text;\n";
          break;
        case AttributeType::Date:
          c << "  if (const auto* date = std::get_if<double>(&value)) return *date;\n";
          break;
        case AttributeType::Boolean:
          c << "  if (const auto* number = std::get_if<int64_t>(&value)) return *number != 0;\n";
          break;
        case AttributeType::Integer16:
          c << "  if (const auto* number = std::get_if<int64_t>(&value)) {\n"
            << "    return static_cast<int16_t>(*number);\n  }\n";
          break;
      }
      c << "  return std::nullopt;\n}\n\n"
        << "void " << gen << "::set" << cap << "(std::optional<" << type << "> value) {\n"
        << "  if (!value) {\n    setPrimitiveValue(" << idx << ", platform::StoreValue());\n"
        << "    return;\n  }\n";
      switch (p->type) {
        case AttributeType::String:
        case AttributeType::Date:
          c << "  setPrimitiveValue(" << idx << ", std::move(*value));\n";
          break;
        case AttributeType::Boolean:
          c << "  setPrimitiveValue(" << idx << ", int64_t{*value ? 1 : 0});\n";
          break;
        case AttributeType::Integer16:
          c << "  setPrimitiveValue(" << idx << ", int64_t{*value});\n";
          break;
      }
      c << "}\n";
      if (isScalar(p->type)) {
        std::string zero = p->type == AttributeType::Boolean ? "false" : "0";
        c << "\n"
          << type << " " << gen << "::" << p->name << "Value() {\n"
          << "  return " << name << "().value_or(" << zero << ");\n}\n\n"
          << "void " << gen << "::set" << cap << "Value(" << type << " value) { set" << cap
          << "(value); }\n\n"
          << type << " " << gen << "::primitive" << cap << "Value() { return " << p->name
          << "Value(); }\n\n"
          << "void " << gen << "::setPrimitive" << cap << "Value(" << type << " value) { set" << cap
          << "(value); }\n";
      }
    } else if (p->isToOne()) {
      std::string target = p->destination->className();
      c << "std::shared_ptr<" << target << "> " << gen << "::" << name << "() {\n"
        << "  return std::dynamic_pointer_cast<" << target << ">(toOneValue(" << idx << "));\n}\n\n"
        << "void " << gen << "::set" << cap << "(const std::shared_ptr<" << target
        << ">& value) {\n  setToOneValue(" << idx << ", value);\n}\n";
    } else {
      std::string target = p->destination->className();
      c << "std::vector<std::shared_ptr<" << target << ">> " << gen << "::" << name << "() {\n"
        << "  std::vector<std::shared_ptr<" << target << ">> result;\n"
        << "  for (auto& member : toManyValue(" << idx << ")) {\n"
        << "    if (auto typed = std::dynamic_pointer_cast<" << target
        << ">(member)) result.push_back(std::move(typed));\n  }\n  return result;\n}\n\n"
        << "platform::RelationshipSet " << gen << "::" << p->name << "Set() {\n"
        << "  return platform::RelationshipSet(shared_from_this(), " << idx << ");\n}\n";
    }
  }
  return c.str();
}

std::string modelHeader(const std::string& name) {
  std::ostringstream h;
  h << "// Generated from the store model by zub_modelgen. Do not edit.\n#pragma once\n\n"
    << "#include <memory>\n\n#include \"platform/store/ManagedObjectModel.h\"\n\n"
    << "// The \"" << name << "\" store model, with the record class of each entity. Any thread.\n"
    << "class " << name << "Model {\n public:\n"
    << "  // Built once, on first use.\n"
    << "  static std::shared_ptr<const platform::ManagedObjectModel> shared();\n"
    << "  // The model description it is built from (JSON).\n"
    << "  static const char* description();\n};\n";
  return h.str();
}

std::string modelSource(const std::string& name, const platform::ManagedObjectModel& model,
                        const std::string& json) {
  std::ostringstream c;
  c << "// Generated from the store model by zub_modelgen. Do not edit.\n"
    << "#include \"app/models/" << name << "Model.h\"\n\n#include <cstdlib>\n\n"
    << "#include \"platform/Log.h\"\n";
  for (const EntityDescription* e : model.entities()) {
    c << "#include \"app/models/" << e->className() << ".h\"\n";
  }
  c << "\nconst char* " << name << "Model::description() {\n  return R\"zubmodel(" << json
    << ")zubmodel\";\n}\n\n"
    << "std::shared_ptr<const platform::ManagedObjectModel> " << name << "Model::shared() {\n"
    << "  static const std::shared_ptr<const platform::ManagedObjectModel> model = [] {\n"
    << "    auto built = platform::ManagedObjectModel::fromJSONText(description());\n"
    << "    if (!built) {\n"
    << "      ZUB_LOG_ERROR(\"%s\", built.error().description.c_str());\n"
    << "      std::abort();  // the description was checked when it was generated\n    }\n";
  for (const EntityDescription* e : model.entities()) {
    c << "    (*built)->setFactory(\"" << e->name() << "\", [] { return std::make_shared<"
      << e->className() << ">(); });\n";
  }
  c << "    return std::shared_ptr<const platform::ManagedObjectModel>(*built);\n  }();\n"
    << "  return model;\n}\n";
  return c.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zub_modelgen MODEL.json OUTPUT-DIRECTORY\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "zub_modelgen: cannot read %s\n", argv[1]);
    return 1;
  }
  nlohmann::json description = nlohmann::json::parse(text.str(), nullptr, false);
  auto model = platform::ManagedObjectModel::fromJSON(description);
  if (!model) {
    std::fprintf(stderr, "zub_modelgen: %s\n", model.error().description.c_str());
    return 1;
  }
  std::string name = (*model)->name();
  if (name.empty()) {
    std::fprintf(stderr, "zub_modelgen: the model has no name\n");
    return 1;
  }
  std::string out = argv[2];
  bool ok = true;
  for (const EntityDescription* e : (*model)->entities()) {
    for (const PropertyDescription* p : declared(e)) {
      if (kTakenNames.count(p->name)) {
        std::fprintf(stderr, "zub_modelgen: %s.%s clashes with a member of every record\n",
                     e->name().c_str(), p->name.c_str());
        return 1;
      }
    }
    ok = ok && writeIfChanged(out + "/" + generatedClass(e) + ".h", header(e));
    ok = ok && writeIfChanged(out + "/" + generatedClass(e) + ".cpp", source(e));
  }
  std::string json = description.dump();
  if (json.find(")zubmodel\"") != std::string::npos) {
    std::fprintf(stderr, "zub_modelgen: the description cannot be embedded\n");
    return 1;
  }
  ok = ok && writeIfChanged(out + "/" + name + "Model.h", modelHeader(name));
  ok = ok && writeIfChanged(out + "/" + name + "Model.cpp", modelSource(name, **model, json));
  if (!ok) {
    std::fprintf(stderr, "zub_modelgen: cannot write into %s\n", out.c_str());
    return 1;
  }
  return 0;
}
