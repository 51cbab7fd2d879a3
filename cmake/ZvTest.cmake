# zv_add_test(NAME name [GUI] SOURCES ... LIBS ... [LABEL label]): one GoogleTest executable
# registered with CTest. Core tests get a QCoreApplication, GUI tests a QApplication; every test
# runs on Qt's offscreen platform so CI needs no display.
function(zv_add_test)
    cmake_parse_arguments(T "GUI" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    if(T_GUI)
        set(main zv_testmain_gui)
    else()
        set(main zv_testmain_core)
    endif()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zv_testsupport ${main} GTest::gtest GTest::gmock)
    if(NOT T_LABEL)
        set(T_LABEL unit)
    endif()
    gtest_discover_tests(${T_NAME}
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${T_LABEL}
        DISCOVERY_TIMEOUT 60)
endfunction()
