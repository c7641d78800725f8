#pragma once
// The controller FPGA's 96-pin IO test. The model only owns it; the test
// itself comes with the 96-pin window.
class T_Controller_Fpga_Test_Io
{
  public:
    T_Controller_Fpga_Test_Io() = default;
    T_Controller_Fpga_Test_Io(const T_Controller_Fpga_Test_Io&) = delete;
    T_Controller_Fpga_Test_Io& operator=(const T_Controller_Fpga_Test_Io&) = delete;
};
