# quorvane_tunnel_host: the tunnel handler served on the tunnel channel from its own thread,
# with this platform's backends.
add_library(quorvane_tunnel_host STATIC ${CMAKE_CURRENT_LIST_DIR}/tunnel_host.cpp)
quorvane_warnings(quorvane_tunnel_host)
target_include_directories(quorvane_tunnel_host PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quorvane_tunnel_host
    PUBLIC quorvane_engine quorvane_host_tunnel Qt6::Core
    PRIVATE quorvane_host_platform)
