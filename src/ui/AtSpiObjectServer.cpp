/*
 * Answers D-Bus calls about accessible objects from the tree, with object paths as the link: a
 * path is parsed into a numeric id, 0 for the application, and the id is looked up among the
 * notice, the live nodes and the departed ones. A subtree registration routes object paths to
 * methodCall, property and setProperty, while the cache object has a registration of its own.
 * Calls and property reads first run the refresh option, then check that the object exists. Calls
 * also check that it offers the interface before a method for that interface builds the reply,
 * where null becomes a D-Bus error.
 */
#include "ui/AtSpiObjectServer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include "ui/AccessibleTextSegments.h"
#include "ui/AtSpiRoles.h"
#include "ui/View.h"

namespace ui {
namespace {

// The part of AT-SPI's interfaces that we implement; other members answer "unknown method".
constexpr const char* kInterfaces = R"XML(
<node>
  <interface name="org.a11y.atspi.Accessible">
    <property name="Name" type="s" access="read"/>
    <property name="Description" type="s" access="read"/>
    <property name="Parent" type="(so)" access="read"/>
    <property name="ChildCount" type="i" access="read"/>
    <property name="Locale" type="s" access="read"/>
    <property name="AccessibleId" type="s" access="read"/>
    <method name="GetChildAtIndex"><arg direction="in" type="i"/><arg direction="out" type="(so)"/></method>
    <method name="GetChildren"><arg direction="out" type="a(so)"/></method>
    <method name="GetIndexInParent"><arg direction="out" type="i"/></method>
    <method name="GetRelationSet"><arg direction="out" type="a(ua(so))"/></method>
    <method name="GetRole"><arg direction="out" type="u"/></method>
    <method name="GetRoleName"><arg direction="out" type="s"/></method>
    <method name="GetLocalizedRoleName"><arg direction="out" type="s"/></method>
    <method name="GetState"><arg direction="out" type="au"/></method>
    <method name="GetAttributes"><arg direction="out" type="a{ss}"/></method>
    <method name="GetApplication"><arg direction="out" type="(so)"/></method>
    <method name="GetInterfaces"><arg direction="out" type="as"/></method>
  </interface>
  <interface name="org.a11y.atspi.Component">
    <method name="Contains"><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="b"/></method>
    <method name="GetAccessibleAtPoint"><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="(so)"/></method>
    <method name="GetExtents"><arg direction="in" type="u"/><arg direction="out" type="(iiii)"/></method>
    <method name="GetPosition"><arg direction="in" type="u"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetSize"><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetLayer"><arg direction="out" type="u"/></method>
    <method name="GetMDIZOrder"><arg direction="out" type="n"/></method>
    <method name="GrabFocus"><arg direction="out" type="b"/></method>
    <method name="GetAlpha"><arg direction="out" type="d"/></method>
  </interface>
  <interface name="org.a11y.atspi.Action">
    <property name="NActions" type="i" access="read"/>
    <method name="GetDescription"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
    <method name="GetName"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
    <method name="GetLocalizedName"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
    <method name="GetKeyBinding"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
    <method name="GetActions"><arg direction="out" type="a(sss)"/></method>
    <method name="DoAction"><arg direction="in" type="i"/><arg direction="out" type="b"/></method>
  </interface>
  <interface name="org.a11y.atspi.Text">
    <property name="CharacterCount" type="i" access="read"/>
    <property name="CaretOffset" type="i" access="read"/>
    <method name="GetText"><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
    <method name="GetCharacterAtOffset"><arg direction="in" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetStringAtOffset"><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="s"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetTextAtOffset"><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="s"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetTextBeforeOffset"><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="s"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetTextAfterOffset"><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="s"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetAttributes"><arg direction="in" type="i"/><arg direction="out" type="a{ss}"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetAttributeRun"><arg direction="in" type="i"/><arg direction="in" type="b"/><arg direction="out" type="a{ss}"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetDefaultAttributes"><arg direction="out" type="a{ss}"/></method>
    <method name="GetDefaultAttributeSet"><arg direction="out" type="a{ss}"/></method>
    <method name="GetNSelections"><arg direction="out" type="i"/></method>
    <method name="GetSelection"><arg direction="in" type="i"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="AddSelection"><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="out" type="b"/></method>
    <method name="RemoveSelection"><arg direction="in" type="i"/><arg direction="out" type="b"/></method>
    <method name="SetSelection"><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="out" type="b"/></method>
    <method name="SetCaretOffset"><arg direction="in" type="i"/><arg direction="out" type="b"/></method>
    <method name="GetCharacterExtents"><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="i"/><arg direction="out" type="i"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetRangeExtents"><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="i"/><arg direction="out" type="i"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetOffsetAtPoint"><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="i"/></method>
  </interface>
  <interface name="org.a11y.atspi.Application">
    <property name="ToolkitName" type="s" access="read"/>
    <property name="Version" type="s" access="read"/>
    <property name="AtspiVersion" type="s" access="read"/>
    <property name="Id" type="i" access="readwrite"/>
    <method name="GetLocale"><arg direction="in" type="u"/><arg direction="out" type="s"/></method>
  </interface>
  <interface name="org.a11y.atspi.Cache">
    <method name="GetItems"><arg direction="out" type="a((so)(so)(so)iiassusau)"/></method>
  </interface>
</node>)XML";

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kCache = "org.a11y.atspi.Cache";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kCachePath = "/org/a11y/atspi/cache";
constexpr const char* kClickAction = "click";

// Parsed from the XML on first use and kept for the life of the process, so pointers into it stay
// valid. GDBus checks incoming arguments against these signatures before it calls a handler, which
// is why the handlers unpack parameters without testing their type. A signature changed in the XML
// must change in the matching g_variant_get and reply formats too.
GDBusNodeInfo* interfaceInfo() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
  return info;
}

// A name missing from the XML gives null, which introspect and registerObjects do not expect: a
// new interface constant needs its entry in the XML first.
GDBusInterfaceInfo* lookup(const char* name) {
  return g_dbus_node_info_lookup_interface(interfaceInfo(), name);
}

// Which interfaces an object has: the root is the application; every node is accessible and a
// component; controls act; labels and fields have text.
std::vector<const char*> interfacesOf(const AccessibleTree::Node* node) {
  // Callers have already turned away ids without a node, so null here means the application and
  // not a missing object.
  if (!node) return {kAccessible, kApplication};
  std::vector<const char*> names{kAccessible, kComponent};
  if (node->clickable) names.push_back(kAction);
  if (node->hasText) names.push_back(kText);
  return names;
}

// Text measured in characters (code points), as AT-SPI counts.
int characterCount(const std::string& text) {
  // The size is a limit in bytes, while the result counts characters: "naïve" takes 6 bytes in
  // UTF-8 and gives 5.
  return static_cast<int>(g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())));
}

// Cuts the characters from start up to, but not including, end. A negative end, or one past the
// text, means the end of the text. End is settled before start, because start is then pulled into
// 0..end, and clamp needs its bounds in order. For "hello", (1, -1) gives "ello", (-3, 2) gives
// "he" and (4, 2) gives an empty string.
std::string substring(const std::string& text, int start, int end) {
  const int count = characterCount(text);
  if (end < 0 || end > count) end = count;
  start = std::clamp(start, 0, end);
  gchar* part = g_utf8_substring(text.c_str(), start, end);
  std::string result(part);
  g_free(part);
  return result;
}

// Offsets outside the text, the one just past its last character included, give 0 rather than a
// read beyond the string. The offset is turned into a byte position first, since characters differ
// in length.
gunichar characterAt(const std::string& text, int offset) {
  if (offset < 0 || offset >= characterCount(text)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(text.c_str(), offset));
}

// Pairs the text of a range with its offsets, end excluded: (0, 5) over "hello world" gives
// "hello", 0 and 5.
GVariant* textSegment(const std::string& text, std::pair<int, int> range) {
  return g_variant_new("(sii)", substring(text, range.first, range.second).c_str(), range.first,
                       range.second);
}

// The element type has to be named, since an empty array has no child to take it from. The result
// is floating, and the "@a{ss}" in the callers' formats takes it over.
GVariant* emptyAttributes() { return g_variant_new_array(G_VARIANT_TYPE("{ss}"), nullptr, 0); }

}  // namespace

// Takes its own reference on the connection, but puts nothing on the bus until registerObjects is
// called.
AtSpiObjectServer::AtSpiObjectServer(GDBusConnection* connection, AccessibleTree& tree,
                                     Options options)
    : connection_(connection), tree_(tree), options_(std::move(options)) {
  g_object_ref(connection_);
}

// The registrations carry a raw pointer to this object, so they are withdrawn before it goes, and
// before the connection is released. Zero means not registered, which covers a server that was
// never registered and one whose registration failed.
AtSpiObjectServer::~AtSpiObjectServer() {
  if (registration_ != 0) g_dbus_connection_unregister_subtree(connection_, registration_);
  if (cacheRegistration_ != 0) g_dbus_connection_unregister_object(connection_, cacheRegistration_);
  g_object_unref(connection_);
}

// The inverse of idOf for ids from 0 up: the application has a path of its own, and other ids are
// written in decimal after the prefix.
std::string AtSpiObjectServer::pathOf(int id) {
  return id == 0 ? kRootPath : kObjectPrefix + std::to_string(id);
}

// Gives 0 for the application and the cache, a positive id for an object, and -1 for other paths.
// The cache shares 0 so that it passes the existence checks; methodCall tells it apart by its
// path. The whole rest after the prefix must be a positive number: "12" gives 12, while "12x", "0"
// and an empty rest give -1.
int AtSpiObjectServer::idOf(const char* path) {
  if (std::strcmp(path, kRootPath) == 0 || std::strcmp(path, kCachePath) == 0) return 0;
  const size_t prefix = std::strlen(kObjectPrefix);
  if (std::strncmp(path, kObjectPrefix, prefix) != 0) return -1;
  char* end = nullptr;
  long id = std::strtol(path + prefix, &end, 10);
  return end && *end == '\0' && id > 0 ? static_cast<int>(id) : -1;
}

// An object reference is a bus name with a path. A negative id stands for no object and gives the
// null path with an empty name, whereas 0 is the application, so callers must not use 0 to mean
// nothing. The result is floating and belongs to the container it is put in.
GVariant* AtSpiObjectServer::reference(int id) const {
  if (id < 0) return g_variant_new("(so)", "", kNullPath);
  return g_variant_new("(so)", g_dbus_connection_get_unique_name(connection_), pathOf(id).c_str());
}

// The notice is kept apart from the tree and counts as existing while it has text. Departed nodes
// come last, so that a client asking about an object it has just heard removed can still get an
// answer. Null means that none of the three has the id.
const AccessibleTree::Node* AtSpiObjectServer::find(int id) const {
  if (id == kNoticeId) return notice_.name.empty() ? nullptr : &notice_;
  if (const AccessibleTree::Node* node = tree_.node(id)) return node;
  return tree_.departedNode(id);
}

// One node with a fixed id is reused for each text. It names the tree's root node as its parent
// without being added to that node's children, and takes over its frame; while there is no root
// node, the former frame stays. An empty text makes find treat the notice as absent.
void AtSpiObjectServer::showNotice(const std::string& text) {
  notice_.id = kNoticeId;
  notice_.parent = tree_.rootId();
  notice_.role = AccessibilityRole::Notification;
  notice_.name = text;
  notice_.states = AccessibleTree::Enabled | AccessibleTree::Visible | AccessibleTree::Showing;
  if (const AccessibleTree::Node* frame = tree_.node(tree_.rootId())) notice_.frame = frame->frame;
}

// Stores what the application's Parent property answers.
void AtSpiObjectServer::setDesktop(const std::string& busName, const std::string& path) {
  desktopBus_ = busName;
  desktopPath_ = path;
}

namespace {

// GDBus calls plain functions, so this and the two property callbacks recover the server from the
// user data and forward to it. The pointer is the one registerObjects passed; for objects of the
// subtree it comes by way of dispatch.
void onMethodCall(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
                  const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                  gpointer data) {
  static_cast<AtSpiObjectServer*>(data)->methodCall(path, interface, method, parameters,
                                                    invocation);
}

// GDBus expects either a value or an error that is set, so a null from property has to be turned
// into an error here.
GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
                        const gchar* name, GError** error, gpointer data) {
  GVariant* value = static_cast<AtSpiObjectServer*>(data)->property(path, interface, name);
  if (!value) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "no such accessible object");
  }
  return value;
}

// As with reads, a refusal must set the error, which GDBus sends to the caller.
gboolean onSetProperty(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
                       const gchar* name, GVariant* value, GError** error, gpointer data) {
  if (static_cast<AtSpiObjectServer*>(data)->setProperty(path, interface, name, value)) return TRUE;
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "the property is read-only");
  return FALSE;
}

const GDBusInterfaceVTable kVTable = {onMethodCall, onGetProperty, onSetProperty, {nullptr}};

// Returns an empty, null-terminated list, which GDBus frees. Calls to the objects arrive all the
// same, because registerObjects asks for dispatch to nodes that are not enumerated.
gchar** enumerate(GDBusConnection*, const gchar*, const gchar*, gpointer) {
  // Objects come and go with the views; callers reach them through references.
  return g_new0(gchar*, 1);
}

// Judges by the last part of the path alone and looks no object up; node is null for the subtree's
// own path. Objects other than the application are credited with Action and Text whether or not
// they have them, and methodCall then refuses what the actual node lacks.
GDBusInterfaceInfo** introspect(GDBusConnection*, const gchar*, const gchar*, const gchar* node,
                                gpointer) {
  const bool root = node && std::strcmp(node, "root") == 0;
  std::vector<const char*> names =
      root ? std::vector<const char*>{kAccessible, kApplication}
           : std::vector<const char*>{kAccessible, kComponent, kAction, kText};
  // GDBus frees the array and drops a reference on each entry, hence the reference taken on each
  // shared description. The extra slot stays null and ends the list.
  auto** infos = g_new0(GDBusInterfaceInfo*, names.size() + 1);
  for (size_t i = 0; i < names.size(); ++i) {
    infos[i] = g_dbus_interface_info_ref(lookup(names[i]));
  }
  return infos;
}

// One table and one server serve the whole subtree; the path passed to the callbacks tells the
// objects apart.
const GDBusInterfaceVTable* dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar*, gpointer* outData, gpointer data) {
  *outData = data;
  return &kVTable;
}

const GDBusSubtreeVTable kSubtree = {enumerate, introspect, dispatch, {nullptr}};

}  // namespace

// The cache object lies outside the subtree and needs its own registration. It is tried only once
// the subtree is registered, so failure is filled at most once. If it fails, the subtree stays
// registered until the destructor withdraws it.
bool AtSpiObjectServer::registerObjects(std::string& error) {
  GError* failure = nullptr;
  registration_ = g_dbus_connection_register_subtree(
      connection_, "/org/a11y/atspi/accessible", &kSubtree,
      G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, this, nullptr, &failure);
  if (registration_ != 0) {
    cacheRegistration_ = g_dbus_connection_register_object(connection_, kCachePath, lookup(kCache),
                                                           &kVTable, this, nullptr, &failure);
  }
  if (registration_ == 0 || cacheRegistration_ == 0) {
    error = failure ? failure->message : "cannot register the accessible objects";
    g_clear_error(&failure);
    return false;
  }
  return true;
}

// Each way through answers the invocation exactly once, with a value or an error, as GDBus
// requires. Checking the interface against what the node offers keeps the methods below from being
// asked about an object that lacks it.
void AtSpiObjectServer::methodCall(const char* path, const char* interface, const char* method,
                                   GVariant* parameters, GDBusMethodInvocation* invocation) {
  // Has to come before the lookup: it may change the tree, and the node found must belong to the
  // tree as it then stands.
  if (options_.refresh) options_.refresh();
  const int id = idOf(path);
  // The application has no node, so a null node is an error for positive ids alone.
  const AccessibleTree::Node* node = id > 0 ? find(id) : nullptr;
  if (id < 0 || (id > 0 && !node)) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT,
                                          "the accessible object is gone");
    return;
  }
  // The cache path also gave id 0, and without this test it would be offered the application's
  // interfaces.
  const std::vector<const char*> offered =
      std::strcmp(path, kCachePath) == 0 ? std::vector<const char*>{kCache} : interfacesOf(node);
  const bool has = std::any_of(offered.begin(), offered.end(),
                               [&](const char* name) { return std::strcmp(name, interface) == 0; });
  GVariant* reply = nullptr;
  const std::string name = method;
  if (has) {
    if (std::strcmp(interface, kAccessible) == 0) {
      reply = accessibleCall(id, name, parameters);
    } else if (std::strcmp(interface, kComponent) == 0) {
      reply = componentCall(id, name, parameters);
    } else if (std::strcmp(interface, kAction) == 0) {
      reply = actionCall(id, name, parameters);
    } else if (std::strcmp(interface, kText) == 0) {
      reply = textCall(id, name, parameters);
    } else if (std::strcmp(interface, kApplication) == 0 && name == "GetLocale") {
      reply = g_variant_new("(s)", "en_US");
    } else if (std::strcmp(interface, kCache) == 0 && name == "GetItems") {
      reply =
          g_variant_new("(@a((so)(so)(so)iiassusau))",
                        g_variant_new_array(G_VARIANT_TYPE("((so)(so)(so)iiassusau)"), nullptr, 0));
    }
  }
  // The reply is null for an interface not offered, for a member not handled and for an action
  // index other than 0. All of them reach the client as the same error.
  if (reply) {
    g_dbus_method_invocation_return_value(invocation, reply);
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "%s.%s is not offered here", interface, method);
  }
}

// A null node means the application here, and its children are made up on the spot: the tree's
// root node, or none while the root id is 0. The ChildCount property follows the same rule and
// must change along with it.
GVariant* AtSpiObjectServer::accessibleCall(int id, const std::string& method,
                                            GVariant* parameters) {
  const AccessibleTree::Node* node = id > 0 ? find(id) : nullptr;
  const int rootChild = tree_.rootId();
  std::vector<int> children;
  if (node) {
    children = node->children;
  } else if (rootChild != 0) {
    children.push_back(rootChild);
  }
  if (method == "GetChildren") {
    // The builder is used up by the g_variant_new call that receives it, so it needs no clearing.
    // Giving it the array's type keeps an empty list valid.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(so)"));
    for (int child : children) g_variant_builder_add_value(&builder, reference(child));
    return g_variant_new("(a(so))", &builder);
  }
  if (method == "GetChildAtIndex") {
    gint32 index = 0;
    g_variant_get(parameters, "(i)", &index);
    // An index out of range answers the null reference and not an error: with children 4 and 9,
    // index 1 gives object 9, and index 2 or -1 gives the null path.
    int child = index >= 0 && static_cast<size_t>(index) < children.size()
                    ? children[static_cast<size_t>(index)]
                    : -1;
    return g_variant_new("(@(so))", reference(child));
  }
  if (method == "GetIndexInParent") {
    // Stays -1 for the application and for a node that its parent does not list, as happens to the
    // notice.
    int index = -1;
    if (node) {
      const AccessibleTree::Node* parent = node->parent ? find(node->parent) : nullptr;
      // A parent of 0 is the application, whose one child is the tree's root node, so that node
      // finds itself at index 0.
      const std::vector<int> siblings = parent ? parent->children : std::vector<int>{rootChild};
      auto found = std::find(siblings.begin(), siblings.end(), id);
      if (found != siblings.end()) index = static_cast<int>(found - siblings.begin());
    }
    return g_variant_new("(i)", index);
  }
  if (method == "GetRelationSet") {
    return g_variant_new("(@a(ua(so)))",
                         g_variant_new_array(G_VARIANT_TYPE("(ua(so))"), nullptr, 0));
  }
  if (method == "GetRole") {
    return g_variant_new("(u)",
                         node ? AtSpiRoles::role(node->role) : AtSpiRoles::applicationRole());
  }
  if (method == "GetRoleName" || method == "GetLocalizedRoleName") {
    return g_variant_new("(s)", node ? AtSpiRoles::roleName(node->role).c_str() : "application");
  }
  if (method == "GetState") {
    // The application has no states of its own and is converted from an empty set.
    auto words = AtSpiRoles::states(node ? node->states : 0);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("au"));
    for (uint32_t word : words) g_variant_builder_add(&builder, "u", word);
    return g_variant_new("(au)", &builder);
  }
  if (method == "GetAttributes") {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
    // The one attribute repeats what the application's ToolkitName property says.
    g_variant_builder_add(&builder, "{ss}", "toolkit", options_.applicationName.c_str());
    return g_variant_new("(a{ss})", &builder);
  }
  if (method == "GetApplication") return g_variant_new("(@(so))", reference(0));
  if (method == "GetInterfaces") {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    // methodCall accepts calls by the same function, so what clients are told and what is let
    // through agree.
    for (const char* name : interfacesOf(node)) g_variant_builder_add(&builder, "s", name);
    return g_variant_new("(as)", &builder);
  }
  return nullptr;
}

// Gives the node's frame in the coordinate system asked for, or a default rectangle if the node is
// not found. Say toScreen doubles sizes and puts the window at (100, 50): a frame of (10, 20)
// sized 30 by 40 is at (120, 90) on the screen, sized 60 by 80. Less the window's place it is at
// (20, 40). Less a parent whose frame starts at (5, 10), and so at (110, 70) on the screen, it is
// at (10, 20).
Rect AtSpiObjectServer::extents(int id, uint32_t coordinateType) const {
  const AccessibleTree::Node* node = find(id);
  if (!node) return Rect();
  // Every coordinate system counts screen pixels: a place in the window or in the parent is the
  // place on the screen less where the window or the parent is on the screen.
  auto onScreen = [this](const Rect& rect) {
    return options_.toScreen ? options_.toScreen(rect) : rect;
  };
  const Rect screen = onScreen(node->frame);
  if (coordinateType == ATSPI_COORD_TYPE_SCREEN) return screen;
  // The window's place on the screen serves window coordinates, and also parent coordinates when
  // the node has no parent or the parent is not found.
  Point origin = onScreen(Rect()).origin;
  if (coordinateType == ATSPI_COORD_TYPE_PARENT && node->parent) {
    if (const AccessibleTree::Node* parent = find(node->parent)) {
      origin = onScreen(parent->frame).origin;
    }
  }
  return screen.offsetBy(-origin.x, -origin.y);
}

GVariant* AtSpiObjectServer::componentCall(int id, const std::string& method,
                                           GVariant* parameters) {
  // Sizes and places go out as whole pixels. lround rounds halves away from zero, so 2.5 becomes 3
  // and -2.5 becomes -3.
  auto rounded = [](double value) { return static_cast<gint32>(std::lround(value)); };
  if (method == "GetExtents") {
    guint32 type = 0;
    g_variant_get(parameters, "(u)", &type);
    Rect r = extents(id, type);
    return g_variant_new("((iiii))", rounded(r.x()), rounded(r.y()), rounded(r.width()),
                         rounded(r.height()));
  }
  if (method == "GetPosition") {
    guint32 type = 0;
    g_variant_get(parameters, "(u)", &type);
    Rect r = extents(id, type);
    return g_variant_new("(ii)", rounded(r.x()), rounded(r.y()));
  }
  if (method == "GetSize") {
    // The other systems differ from the screen's by a shift alone, so this is the size in each of
    // them.
    Rect r = extents(id, ATSPI_COORD_TYPE_SCREEN);
    return g_variant_new("(ii)", rounded(r.width()), rounded(r.height()));
  }
  if (method == "Contains" || method == "GetAccessibleAtPoint") {
    gint32 x = 0, y = 0;
    guint32 type = 0;
    g_variant_get(parameters, "(iiu)", &x, &y, &type);
    // Back to window points through the node's own place in both systems.
    const AccessibleTree::Node* node = find(id);
    Rect given = extents(id, type);
    Point point{double(x), double(y)};
    // Scales the point from the rectangle the client knows to the node's frame. If a frame at (10,
    // 20) sized 30 by 40 is at (20, 40) sized 60 by 80 for the client, its point (50, 60) becomes
    // x = 10 + 30 * 30 / 60 = 25 and y = 20 + 20 * 40 / 80 = 30. A rectangle without width or
    // height would mean dividing by zero, so the point then stays as given.
    if (node && given.width() > 0 && given.height() > 0) {
      point = {node->frame.x() + (x - given.x()) * node->frame.width() / given.width(),
               node->frame.y() + (y - given.y()) * node->frame.height() / given.height()};
    }
    if (method == "Contains") return g_variant_new("(b)", node && node->frame.contains(point));
    // nodeAtPoint is given no node to start from, so the hit need not lie below this one. Its 0
    // for no hit must become -1, because reference(0) would name the application.
    int hit = tree_.nodeAtPoint(point);
    return g_variant_new("(@(so))", reference(hit != 0 ? hit : -1));
  }
  if (method == "GetLayer") {
    const AccessibleTree::Node* node = find(id);
    return g_variant_new("(u)", node && node->role == AccessibilityRole::Frame
                                    ? guint32(ATSPI_LAYER_WINDOW)
                                    : guint32(ATSPI_LAYER_WIDGET));
  }
  if (method == "GetMDIZOrder") return g_variant_new("(n)", gint16(0));
  if (method == "GetAlpha") return g_variant_new("(d)", 1.0);
  if (method == "GrabFocus") {
    // Asks the tree directly and not find, because a departed node or the notice must not take the
    // focus. The node holds its view weakly, so the view may be gone as well. The answer is true
    // only if the view can take the focus and then does.
    const AccessibleTree::Node* node = tree_.node(id);
    auto view = node ? node->view.lock() : nullptr;
    return g_variant_new("(b)",
                         view && view->canBecomeFirstResponder() && view->becomeFirstResponder());
  }
  return nullptr;
}

// A clickable node has a single action at index 0, which borrows the node's own description. Nodes
// that are not clickable were refused by methodCall, which does not offer them this interface.
GVariant* AtSpiObjectServer::actionCall(int id, const std::string& method, GVariant* parameters) {
  const AccessibleTree::Node* node = find(id);
  if (!node) return nullptr;
  if (method == "GetActions") {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(sss)"));
    g_variant_builder_add(&builder, "(sss)", kClickAction, node->description.c_str(), "");
    return g_variant_new("(a(sss))", &builder);
  }
  // GetActions is dealt with above because it has no argument, and unpacking an index from it
  // would fail. The interface's other methods take just the index.
  gint32 index = -1;
  g_variant_get(parameters, "(i)", &index);
  if (index != 0) return nullptr;
  if (method == "GetName" || method == "GetLocalizedName")
    return g_variant_new("(s)", kClickAction);
  if (method == "GetDescription") return g_variant_new("(s)", node->description.c_str());
  if (method == "GetKeyBinding") return g_variant_new("(s)", "");
  // Done last, with nothing read from the node afterwards, since the action may change the views
  // and with them the tree.
  if (method == "DoAction") return g_variant_new("(b)", tree_.activate(id));
  return nullptr;
}

// Offsets count characters, both in and out, and never bytes. Since text refers to the stored
// node, the branches that change the selection call selectText as their last step and read neither
// text nor node after it.
GVariant* AtSpiObjectServer::textCall(int id, const std::string& method, GVariant* parameters) {
  const AccessibleTree::Node* node = find(id);
  if (!node) return nullptr;
  const std::string& text = node->text;
  const int count = characterCount(text);
  if (method == "GetText") {
    gint32 start = 0, end = -1;
    g_variant_get(parameters, "(ii)", &start, &end);
    return g_variant_new("(s)", substring(text, start, end).c_str());
  }
  if (method == "GetCharacterAtOffset") {
    gint32 offset = 0;
    g_variant_get(parameters, "(i)", &offset);
    // Sends the character's code point as a number, with 0 for an offset outside the text.
    return g_variant_new("(i)", static_cast<gint32>(characterAt(text, offset)));
  }
  if (method == "GetStringAtOffset" || method == "GetTextAtOffset" ||
      method == "GetTextBeforeOffset" || method == "GetTextAfterOffset") {
    gint32 offset = 0;
    guint32 kind = 0;
    g_variant_get(parameters, "(iu)", &offset, &kind);
    // Three of the four methods pass the client's number on as it is. GetStringAtOffset numbers
    // its units differently and is translated: 1 becomes WordStart, and anything from 2 up becomes
    // LineStart.
    unsigned boundary = kind;
    if (method == "GetStringAtOffset") {
      // Granularities: character, word, then sentence, line and paragraph (the whole text).
      boundary = kind == 0   ? AccessibleTextSegments::Character
                 : kind == 1 ? AccessibleTextSegments::WordStart
                             : AccessibleTextSegments::LineStart;
    }
    std::pair<int, int> range;
    if (method == "GetTextBeforeOffset") {
      range = AccessibleTextSegments::before(text, offset, boundary);
    } else if (method == "GetTextAfterOffset") {
      range = AccessibleTextSegments::after(text, offset, boundary);
    } else {
      range = AccessibleTextSegments::at(text, offset, boundary);
    }
    return textSegment(text, range);
  }
  if (method == "GetAttributes" || method == "GetAttributeRun") {
    // One run without attributes covers the whole text, so a client that walks from run to run is
    // done after the first.
    return g_variant_new("(@a{ss}ii)", emptyAttributes(), 0, count);
  }
  if (method == "GetDefaultAttributes" || method == "GetDefaultAttributeSet") {
    return g_variant_new("(@a{ss})", emptyAttributes());
  }
  // A negative start means no selection, and equal ends are a bare caret, which does not count:
  // (3, 3) is no selection, (3, 7) is one.
  const bool selected = node->selectionStart >= 0 && node->selectionStart != node->selectionEnd;
  if (method == "GetNSelections") return g_variant_new("(i)", selected ? 1 : 0);
  if (method == "GetSelection") {
    gint32 index = 0;
    g_variant_get(parameters, "(i)", &index);
    // Asking for a selection that does not exist gets an empty range and not an error.
    if (!selected || index != 0) return g_variant_new("(ii)", 0, 0);
    return g_variant_new("(ii)", node->selectionStart, node->selectionEnd);
  }
  if (method == "SetCaretOffset") {
    gint32 offset = 0;
    g_variant_get(parameters, "(i)", &offset);
    // Moving the caret is selecting an empty range: offset 5 becomes (5, 5), which the test above
    // does not count as a selection.
    return g_variant_new("(b)", tree_.selectText(id, offset, offset));
  }
  if (method == "AddSelection") {
    gint32 start = 0, end = 0;
    g_variant_get(parameters, "(ii)", &start, &end);
    // One selection at most: a second one is refused.
    return g_variant_new("(b)", !selected && tree_.selectText(id, start, end));
  }
  if (method == "SetSelection") {
    gint32 index = 0, start = 0, end = 0;
    g_variant_get(parameters, "(iii)", &index, &start, &end);
    // Unlike AddSelection, this works whether or not something is selected already; index 0 is the
    // only selection there can be.
    return g_variant_new("(b)", index == 0 && tree_.selectText(id, start, end));
  }
  if (method == "RemoveSelection") {
    gint32 index = 0;
    g_variant_get(parameters, "(i)", &index);
    if (index != 0 || !selected) return g_variant_new("(b)", FALSE);
    // Removing the selection collapses it to the caret, so the caret keeps its place.
    return g_variant_new("(b)", tree_.selectText(id, node->caret, node->caret));
  }
  if (method == "GetCharacterExtents" || method == "GetRangeExtents") {
    guint32 type = 0;
    if (method == "GetCharacterExtents") {
      gint32 offset = 0;
      g_variant_get(parameters, "(iu)", &offset, &type);
    } else {
      gint32 start = 0, end = 0;
      g_variant_get(parameters, "(iiu)", &start, &end, &type);
    }
    Rect r = extents(id, type);
    return g_variant_new("(iiii)", gint32(std::lround(r.x())), gint32(std::lround(r.y())),
                         gint32(std::lround(r.width())), gint32(std::lround(r.height())));
  }
  if (method == "GetOffsetAtPoint") return g_variant_new("(i)", -1);
  return nullptr;
}

// Takes the same first steps as methodCall: refresh, parse the path, find the node. It returns
// null for a missing object or a property not handled, which onGetProperty turns into an error.
// For the application the node is null, so reads that use the node need another value for that
// case.
GVariant* AtSpiObjectServer::property(const char* path, const char* interface, const char* name) {
  if (options_.refresh) options_.refresh();
  const int id = idOf(path);
  const AccessibleTree::Node* node = id > 0 ? find(id) : nullptr;
  if (id < 0 || (id > 0 && !node)) return nullptr;
  const std::string property = name;
  if (std::strcmp(interface, kAccessible) == 0) {
    if (property == "Name") {
      return g_variant_new_string(node ? node->name.c_str() : options_.applicationName.c_str());
    }
    if (property == "Description") {
      return g_variant_new_string(node ? node->description.c_str() : "");
    }
    if (property == "Parent") {
      // The application's parent belongs to another bus connection, so the stored pair is used;
      // reference would put this connection's name in it.
      if (!node) return g_variant_new("(so)", desktopBus_.c_str(), desktopPath_.c_str());
      return reference(node->parent);
    }
    if (property == "ChildCount") {
      return g_variant_new_int32(node ? static_cast<gint32>(node->children.size())
                                      : (tree_.rootId() != 0 ? 1 : 0));
    }
    if (property == "Locale") return g_variant_new_string("en_US");
    if (property == "AccessibleId") return g_variant_new_string("");
  } else if (std::strcmp(interface, kAction) == 0 && property == "NActions") {
    // Introspection credits objects with Action and Text whether or not they have them, so this
    // read can come for a node that is not clickable, and 0 is then the honest count.
    return g_variant_new_int32(node && node->clickable ? 1 : 0);
  } else if (std::strcmp(interface, kText) == 0) {
    if (property == "CharacterCount") {
      return g_variant_new_int32(node ? characterCount(node->text) : 0);
    }
    if (property == "CaretOffset") {
      // Text that is not edited reads from its start.
      return g_variant_new_int32(node && node->caret >= 0 ? node->caret : 0);
    }
  } else if (std::strcmp(interface, kApplication) == 0) {
    if (property == "ToolkitName") return g_variant_new_string(options_.applicationName.c_str());
    if (property == "Version") return g_variant_new_string("1.0");
    if (property == "AtspiVersion") return g_variant_new_string("2.1");
    if (property == "Id") return g_variant_new_int32(applicationId_);
  }
  return nullptr;
}

// Id on the application is the one property that can be written, as the XML declares; the registry
// uses it to number applications. GDBus has checked the value against the declared type, so it can
// be read as an int32 directly. Nothing is refreshed, because the tree plays no part.
bool AtSpiObjectServer::setProperty(const char* path, const char* interface, const char* name,
                                    GVariant* value) {
  if (idOf(path) != 0 || std::strcmp(interface, kApplication) != 0 ||
      std::strcmp(name, "Id") != 0) {
    return false;
  }
  applicationId_ = g_variant_get_int32(value);
  return true;
}

}  // namespace ui
